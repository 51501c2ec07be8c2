#include "write/text_table.h"

#include <algorithm>

#include "write/text_escape.h"

namespace zemapcs_report {

void TextTable::write(std::ostream& out) const {
  std::vector<std::size_t> width(header.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], display_width(row[i]));
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::size_t pad = width[i] - display_width(row[i]);
      if (i > 0) text += "  ";
      if (right[i]) text.append(pad, ' ');
      text += row[i];
      if (!right[i] && i + 1 < row.size()) text.append(pad, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(header);
  for (const auto& row : rows) line(row);
}

}  // namespace zemapcs_report
