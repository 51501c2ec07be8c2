// The inputs of a run, as the command line names them: a file name, or "-"
// for standard input. This is the one place that knows "-".
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

namespace zemapcs_report {

// The name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

bool is_standard_input(std::string_view name);

// How the reports title an input: "standard input" for "-", the name as
// given otherwise (escape it for the output it goes to).
std::string input_title(const std::string& name);

// The file an input reads: standard input's own file where the system
// names it ("/dev/stdin"), the named file otherwise. Tells whether an
// output would overwrite an input.
std::filesystem::path input_path(const std::string& name);

// One input, opened for reading: `standard_input` for "-", else the file.
class OpenedInput {
 public:
  OpenedInput(const std::string& name, std::istream& standard_input);
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;

  // False when the file could not be opened; reason() says why.
  bool is_open() const { return stream_ != nullptr; }
  std::istream& stream() { return *stream_; }
  // The system's reason for the failure to open ("No such file or
  // directory"), or, after a read that failed, for that.
  const std::string& reason() const { return reason_; }
  void read_failed();
  // The file's size in bytes; 0 for standard input and what is not a
  // regular file.
  std::uint64_t size() const { return size_; }

 private:
  std::ifstream file_;
  std::istream* stream_ = nullptr;
  std::string reason_;
  std::uint64_t size_ = 0;
};

// The tool's messages for an input that did not open or could not be read:
// "cannot open NAME: REASON", "cannot read NAME: REASON". `shown_name` is
// the name as the message shows it (made safe for a terminal by the caller).
std::string cannot_open_message(std::string_view shown_name, const OpenedInput& opened);
std::string cannot_read_message(std::string_view shown_name, OpenedInput& opened);

}  // namespace zemapcs_report
