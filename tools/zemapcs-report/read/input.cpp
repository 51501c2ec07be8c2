/*
 * Opens one input named on the command line and words its failures. The OpenedInput constructor
 * leaves either a stream or a reason. A reader whose stream fails later calls
 * cannot_read_message(), which takes the reason from errno, so nothing that may change errno
 * should run in between.
 */
#include "read/input.h"

#include <cerrno>
#include <cstring>
#include <system_error>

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
  // A folder opens as a file on some systems and fails at the first read:
  // it is told apart here, with the reason the read would give.
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    reason_ = std::strerror(EISDIR);
    return;
  }
  // Cleared so that an older error is not reported as this one; ENOENT stands in when the failed
  // open sets none.
  errno = 0;
  file_.open(name, std::ios::binary);
  if (!file_) {
    reason_ = std::strerror(errno != 0 ? errno : ENOENT);
    return;
  }
  stream_ = &file_;
  if (std::filesystem::is_regular_file(name, ec)) {
    const std::uintmax_t bytes = std::filesystem::file_size(name, ec);
    // On failure file_size() returns the largest value, not 0, so it is stored only when `ec` is
    // clear.
    if (!ec) size_ = bytes;
  }
}

void OpenedInput::read_failed() {
  // The first reason stays, so a repeated call cannot replace it with a later errno.
  if (reason_.empty()) reason_ = std::strerror(errno != 0 ? errno : EIO);
}

std::string cannot_open_message(std::string_view shown_name, const OpenedInput& opened) {
  return "cannot open " + std::string(shown_name) + ": " + opened.reason();
}

std::string cannot_read_message(std::string_view shown_name, OpenedInput& opened) {
  opened.read_failed();
  return "cannot read " + std::string(shown_name) + ": " + opened.reason();
}

}  // namespace zemapcs_report
