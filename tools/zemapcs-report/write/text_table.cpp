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
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string cell = display_width(row[i]) > width[i] ? abbreviate_middle(row[i], width[i]) : row[i];
      std::size_t pad = width[i] - display_width(cell);
      if (i > 0) text += "  ";
      if (right[i]) text.append(pad, ' ');
      text += cell;
      if (!right[i] && i + 1 < row.size()) text.append(pad, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(header);
  for (const auto& row : rows) line(row);
}

}  // namespace zemapcs_report
