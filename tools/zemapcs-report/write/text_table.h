// A table of text for a terminal: columns padded to their widest cell
// (counted in code points), left- or right-aligned, two blanks apart, no
// blank at a line's end.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zemapcs_report {

struct TextTable {
  std::vector<std::string> header;
  std::vector<bool> right;  // right-aligned columns
  std::vector<std::vector<std::string>> rows;

  void write(std::ostream& out) const;
};

}  // namespace zemapcs_report
