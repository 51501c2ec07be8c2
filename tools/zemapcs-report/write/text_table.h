// A table of text for a terminal: columns padded to their widest cell
// (counted in code points), left- or right-aligned, two blanks apart, no
// blank at a line's end. With a width limit, the columns marked `shrink`
// are narrowed (the widest first, none below kMinShrunkWidth) and their
// longer cells abbreviated from the middle.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zemapcs_report {

struct TextTable {
  static constexpr std::size_t kMinShrunkWidth = 12;

  std::vector<std::string> header;
  std::vector<bool> right;   // right-aligned columns
  std::vector<bool> shrink;  // columns that may be narrowed (none when empty)
  std::size_t max_width = 0;  // in code points; 0: no limit
  std::vector<std::vector<std::string>> rows;

  // The width of each column as write() lays it out.
  std::vector<std::size_t> column_widths() const;
  // The width of a line with columns of these widths.
  static std::size_t line_width(const std::vector<std::size_t>& widths);
  void write(std::ostream& out) const;
};

// `text` in at most `width` code points: the start and the end kept, "…"
// between them; leading blanks (a tree's indentation) are kept as long as
// a few code points of the text fit after them.
std::string abbreviate_middle(std::string_view text, std::size_t width);

// `text` as lines of at most `width` code points, broken at blanks, each
// after `indent`; a word longer than a line is abbreviated from the middle.
std::string wrap_text(std::string_view text, std::size_t width, std::string_view indent);

}  // namespace zemapcs_report
