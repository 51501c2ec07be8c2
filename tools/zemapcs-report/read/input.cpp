#include "read/input.h"

namespace zemapcs_report {

bool is_standard_input(std::string_view name) { return name == kStandardInputName; }

std::string input_title(const std::string& name) {
  return is_standard_input(name) ? std::string("standard input") : name;
}

std::filesystem::path input_path(const std::string& name) {
  return is_standard_input(name) ? std::filesystem::path("/dev/stdin") : std::filesystem::path(name);
}

OpenedInput::OpenedInput(const std::string& name, std::istream& standard_input) {
  if (is_standard_input(name)) {
    stream_ = &standard_input;
    return;
  }
  file_.open(name, std::ios::binary);
  if (file_) stream_ = &file_;
}

}  // namespace zemapcs_report
