// Records kept on disk while a trace is read, so that what an export needs
// of every report does not stay in memory: an anonymous temporary file
// (removed when closed) written through a buffer and read back in order.
// Where no temporary file can be made, the records stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zemapcs_report {

class SpillFile {
 public:
  SpillFile() = default;
  SpillFile(SpillFile&&) noexcept = default;
  SpillFile& operator=(SpillFile&&) noexcept = default;

  void append(const void* data, std::size_t bytes);
  // A text as its length (32 bits) and bytes.
  void append_text(std::string_view text);
  std::uint64_t bytes() const { return bytes_; }

  // Reads the records from the first, in order (those in the file, then
  // those still in memory). Several readers may read one file at a time,
  // on threads of their own; appending while reading is not allowed.
  class Reader {
   public:
    explicit Reader(const SpillFile& file);
    // False at the end of the file (or on a read error).
    bool read(void* data, std::size_t bytes);
    bool read_text(std::string& text);

   private:
    bool refill();
    const SpillFile* file_;
    std::uint64_t offset_ = 0;  // in the file of the next refill
    std::vector<char> buffer_;
    std::size_t at_ = 0;
  };
  Reader reader() const;

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void flush();
  static constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;

  std::unique_ptr<std::FILE, Close> file_;
  std::unique_ptr<std::mutex> read_mutex_ = std::make_unique<std::mutex>();  // movable
  bool no_file_ = false;  // none could be made: all in `pending_`
  std::uint64_t bytes_ = 0;
  std::vector<char> pending_;  // not yet written: the records after the file's
  std::uint64_t flushed_ = 0;  // bytes in the file
};

}  // namespace zemapcs_report
