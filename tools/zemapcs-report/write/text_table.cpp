#include "write/text_table.h"

#include <algorithm>

#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset of code point `n` of `text` (its size past the end).
std::size_t offset_of(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    if (n == 0) return i;
    --n;
  }
  return text.size();
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…", one code point

}  // namespace

std::string abbreviate_middle(std::string_view text, std::size_t width) {
  const std::size_t have = display_width(text);
  if (have <= width) return std::string(text);
  if (width == 0) return {};
  constexpr std::size_t kKeptAfterIndent = 8;
  std::size_t indent = text.find_first_not_of(' ');
  if (indent == std::string_view::npos || indent + kKeptAfterIndent > width) indent = 0;
  const std::string_view body = text.substr(indent);
  const std::size_t room = width - indent - 1;  // code points of the body around "…"
  const std::size_t head = (room + 1) / 2;
  const std::size_t tail = room - head;
  const std::size_t body_width = display_width(body);
  std::string out(text.substr(0, indent));
  out += body.substr(0, offset_of(body, head));
  out += kEllipsis;
  out += body.substr(offset_of(body, body_width - tail));
  return out;
}

namespace {

// Code points of `text` before byte `bytes`.
std::size_t code_points_before(std::string_view text, std::size_t bytes) {
  return display_width(text.substr(0, bytes));
}

// `text` in `width` code points, kept around code point `at` (where it
// differs from a name that abbreviate_middle shortens alike): the indent
// and a short start, "…", the text from a few code points before `at`, and
// "…" again when it does not reach the end. Falls back to abbreviate_middle
// when too narrow.
std::string abbreviate_around(std::string_view text, std::size_t width, std::size_t at) {
  constexpr std::size_t kBefore = 3;  // code points shown before the difference
  std::size_t indent = text.find_first_not_of(' ');
  if (indent == std::string_view::npos) indent = 0;
  if (width < indent + 10 || at < indent) return abbreviate_middle(text, width);
  const std::string_view body = text.substr(indent);
  const std::size_t room = width - indent;
  const std::size_t head = (room - 2) / 4;
  const std::size_t start = std::max(head, at - indent > kBefore ? at - indent - kBefore : 0);
  const std::size_t body_width = display_width(body);
  const std::size_t after = room - head - 1;  // code points after the first "…"
  std::string out(text.substr(0, indent));
  out += body.substr(0, offset_of(body, head));
  out += kEllipsis;
  if (body_width - start <= after) {
    out += body.substr(offset_of(body, start));
  } else {
    out += body.substr(offset_of(body, start), offset_of(body, start + after - 1) - offset_of(body, start));
    out += kEllipsis;
  }
  return out;
}

// The cells of column `column` as shown in `width` code points: shortened
// from the middle, but cells that would read the same though they differ
// keep the part where they differ.
std::vector<std::string> shown_cells(const std::vector<std::vector<std::string>>& rows, std::size_t column,
                                     std::size_t width) {
  std::vector<std::string> shown(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string& cell = column < rows[r].size() ? rows[r][column] : shown[r];
    shown[r] = display_width(cell) > width ? abbreviate_middle(cell, width) : cell;
  }
  std::vector<std::size_t> order(rows.size());
  for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return shown[a] < shown[b]; });
  std::vector<std::string> resolved = shown;
  static const std::string kNoCell;
  auto text_of = [&](std::size_t r) -> const std::string& {
    return column < rows[r].size() ? rows[r][column] : kNoCell;
  };
  auto common_start = [](const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  };
  std::vector<std::size_t> alike;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && shown[order[j]] == shown[order[i]]) ++j;
    // order[i, j) read alike; each keeps its widest common start with a text
    // that differs from it. Sorted by their texts, that is the start it shares
    // with the nearest differing text before or after it, so a column of many
    // equal cells costs a sort, not a comparison of every pair.
    if (j - i > 1) {
      alike.assign(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      std::sort(alike.begin(), alike.end(), [&](std::size_t a, std::size_t b) { return text_of(a) < text_of(b); });
      for (std::size_t run = 0; run < alike.size();) {
        std::size_t run_end = run + 1;
        while (run_end < alike.size() && text_of(alike[run_end]) == text_of(alike[run])) ++run_end;
        const std::string& text = text_of(alike[run]);
        std::size_t common = 0;
        if (run > 0) common = common_start(text, text_of(alike[run - 1]));
        if (run_end < alike.size()) common = std::max(common, common_start(text, text_of(alike[run_end])));
        if (common > 0) {
          const std::string shortened = abbreviate_around(text, width, code_points_before(text, common));
          for (std::size_t k = run; k < run_end; ++k) resolved[alike[k]] = shortened;
        }
        run = run_end;
      }
    }
    i = j;
  }
  return resolved;
}

}  // namespace

std::string wrap_text(std::string_view text, std::size_t width, std::string_view indent) {
  std::string out;
  std::string line(indent);
  bool empty = true;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(' ', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string word = abbreviate_middle(text.substr(begin, end - begin),
                                               width > indent.size() ? width - indent.size() : 1);
    begin = end + 1;
    if (word.empty()) continue;
    if (!empty && display_width(line) + 1 + display_width(word) > width) {
      out += line + "\n";
      line.assign(indent);
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  if (!empty) out += line + "\n";
  return out;
}

std::size_t TextTable::line_width(const std::vector<std::size_t>& widths) {
  std::size_t total = 0;
  for (std::size_t w : widths) total += w;
  return widths.empty() ? 0 : total + 2 * (widths.size() - 1);
}

std::vector<std::size_t> TextTable::column_widths() const {
  std::vector<std::size_t> width(header.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], display_width(row[i]));
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  if (max_width == 0) return width;
  while (line_width(width) > max_width) {
    // The widest column that may still shrink gives one code point.
    std::size_t widest = width.size();
    for (std::size_t i = 0; i < width.size(); ++i) {
      if (i < shrink.size() && shrink[i] && width[i] > kMinShrunkWidth &&
          (widest == width.size() || width[i] > width[widest])) {
        widest = i;
      }
    }
    if (widest == width.size()) break;
    --width[widest];
  }
  return width;
}

void TextTable::write(std::ostream& out) const {
  const std::vector<std::size_t> width = column_widths();
  std::vector<std::vector<std::string>> shown(width.size());  // per column, per row
  for (std::size_t i = 0; i < width.size(); ++i) shown[i] = shown_cells(rows, i, width[i]);
  auto line = [&](const std::vector<std::string>& row, std::size_t index) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string& cell =
          index < rows.size() ? shown[i][index]
                              : (display_width(row[i]) > width[i] ? abbreviate_middle(row[i], width[i]) : row[i]);
      std::size_t pad = width[i] - display_width(cell);
      if (i > 0) text += "  ";
      if (right[i]) text.append(pad, ' ');
      text += cell;
      if (!right[i] && i + 1 < row.size()) text.append(pad, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(header, rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) line(rows[r], r);
}

}  // namespace zemapcs_report
