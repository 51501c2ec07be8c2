#include "write/replace_file.h"

namespace zemapcs_report {

// A rename replaces the file in one step here already.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  std::filesystem::rename(from, to, ec);
  return !ec;
}

}  // namespace zemapcs_report
