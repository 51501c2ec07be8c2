// Writing an output file. A regular file (or a new one) is written to a
// temporary file in its folder and renamed over it when complete, so a
// failed or interrupted run never leaves a cut-short file; anything else
// (/dev/stdout, a FIFO, a link, a device) is written in place, as is a
// file whose folder takes no new file.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

namespace zemapcs_report {

class OutputFile : public std::ostream {
 public:
  // Opens the output; a stream that fails (see operator bool) could not be
  // opened.
  explicit OutputFile(std::filesystem::path path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output never committed is removed again when written to a temporary.
  ~OutputFile() override;

  // Flushes and closes the file and puts it in place; false when anything
  // along the way failed.
  bool commit();

 private:
  std::filebuf buffer_;
  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty when written in place
  bool committed_ = false;
};

// Writes `path` through `write`; false when it could not be opened,
// written or put in place.
bool write_file(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write);

}  // namespace zemapcs_report
