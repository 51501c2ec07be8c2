// Writing an output file. A regular file (or a new one) is written to a
// temporary file in its folder and renamed over it when complete, so a
// failed or interrupted run never leaves a cut-short file; anything else
// (/dev/stdout, a FIFO, a link, a device) is written in place, as is a
// file whose folder takes no new file.
#pragma once

#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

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

  // The system's error number of the first failure (0: none yet), and its
  // text ("No such file or directory").
  int error_number() const { return error_number_; }
  std::string reason() const;

 private:
  void failed(int error_number);

  // The file's buffer, larger than the stream's own: few, large writes.
  static constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;
  std::unique_ptr<char[]> storage_;  // outlives buffer_, which flushes when closed
  std::filebuf buffer_;
  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty when written in place
  bool committed_ = false;
  int error_number_ = 0;
};

// True when an output at `path` is written to a temporary file and renamed
// into place: `path` is missing, or a regular file that is not a link.
// Anything else is written in place.
bool replaced_by_rename(const std::filesystem::path& path);

// Writes `path` through `write`; false when it could not be opened,
// written or put in place, with the system's reason in `*reason` when given.
bool write_file(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write,
                std::string* reason = nullptr);

}  // namespace zemapcs_report
