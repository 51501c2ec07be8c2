/*
 * Writes an output through a temporary file beside the target, so the target keeps its old content
 * until the new one is complete. The stream fills the temporary; commit() flushes and closes it,
 * then hands it to replace_file(). Where that cannot work, the target is opened and truncated
 * directly. The destructor deletes a temporary that was never committed.
 */
#include "write/write_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <system_error>

#include "write/replace_file.h"

namespace zemapcs_report {
namespace {

namespace fs = std::filesystem;

// A name next to `path` that no other run picks.
fs::path temporary_for(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  const auto tick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  fs::path name = path;
  name.replace_filename("." + path.filename().string() + "." + std::to_string(tick) + "-" +
                        std::to_string(counter++) + ".partial");
  return name;
}

}  // namespace

bool replaced_by_rename(const fs::path& path) {
  std::error_code ec;
  // Links are not followed, so a symlink is written through instead of being replaced; a device or
  // pipe is opened directly too.
  const fs::file_status status = fs::symlink_status(path, ec);
  return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

OutputFile::OutputFile(fs::path path)
    : std::ostream(nullptr), storage_(new char[kBufferBytes]), path_(std::move(path)) {
  constexpr auto kMode = std::ios::out | std::ios::binary | std::ios::trunc;
  buffer_.pubsetbuf(storage_.get(), static_cast<std::streamsize>(kBufferBytes));
  if (replaced_by_rename(path_)) {
    temporary_ = temporary_for(path_);
    // An empty temporary_ means direct writing from here on, for instance when the directory
    // refuses new files but the target itself is writable.
    if (buffer_.open(temporary_, kMode) == nullptr) temporary_.clear();
  }
  if (temporary_.empty()) {
    errno = 0;
    if (buffer_.open(path_, kMode) == nullptr) failed(errno);
  }
  rdbuf(&buffer_);
  if (!buffer_.is_open()) setstate(std::ios::badbit);
}

void OutputFile::failed(int error_number) {
  // Some failures (a stream state, a short write) leave no number behind.
  if (error_number_ == 0) error_number_ = error_number != 0 ? error_number : EIO;
}

std::string OutputFile::reason() const { return error_number_ == 0 ? "" : std::strerror(error_number_); }

OutputFile::~OutputFile() {
  if (committed_ || temporary_.empty()) return;
  buffer_.close();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool OutputFile::commit() {
  committed_ = true;
  errno = 0;
  flush();
  const bool closed = buffer_.close() != nullptr;
  bool ok = closed && good();
  // When an earlier write failed and flush and close set no new errno, it is still 0 here and
  // failed() records EIO.
  if (!ok) failed(errno);
  if (temporary_.empty()) return ok;
  std::error_code ec;
  if (ok) {
    // A file replaced keeps its permissions.
    const fs::file_status old = fs::status(path_, ec);
    if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
    ok = replace_file(temporary_, path_, ec);
    // Recorded before remove() below overwrites ec.
    if (!ok) failed(ec.value());
  }
  if (!ok) fs::remove(temporary_, ec);
  return ok;
}

bool write_file(const fs::path& path, const std::function<void(std::ostream&)>& write,
                std::string* reason) {
  OutputFile file(path);
  bool ok = static_cast<bool>(file);
  if (ok) {
    write(file);
    ok = file.commit();
  }
  if (!ok && reason != nullptr) *reason = file.reason();
  return ok;
}

}  // namespace zemapcs_report
