#include "model/spill_file.h"

#include <algorithm>
#include <cstring>

namespace zemapcs_report {

void SpillFile::append(const void* data, std::size_t bytes) {
  const char* from = static_cast<const char*>(data);
  pending_.insert(pending_.end(), from, from + bytes);
  bytes_ += bytes;
  if (pending_.size() >= kBufferBytes) flush();
}

void SpillFile::append_text(std::string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  append(&length, sizeof length);
  append(text.data(), text.size());
}

void SpillFile::flush() {
  if (pending_.empty() || no_file_) return;
  if (!file_) {
    file_.reset(std::tmpfile());
    if (!file_) {
      no_file_ = true;  // keep them in memory
      return;
    }
  }
  if (std::fseek(file_.get(), 0, SEEK_END) != 0 ||
      std::fwrite(pending_.data(), 1, pending_.size(), file_.get()) != pending_.size() ||
      std::fflush(file_.get()) != 0) {
    // A full disk: what could not be written stays in memory from here on.
    no_file_ = true;
    return;
  }
  flushed_ += pending_.size();
  pending_.clear();
}

SpillFile::Reader SpillFile::reader() const { return Reader(*this); }

SpillFile::Reader::Reader(const SpillFile& file) : file_(&file) {}

bool SpillFile::Reader::refill() {
  // What is left of the buffer goes first; then the file from `offset_`,
  // then what stayed in memory.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ = 0;
  const std::uint64_t in_file = file_->flushed_;
  if (offset_ < in_file) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, in_file - offset_));
    const std::size_t had = buffer_.size();
    buffer_.resize(had + want);
    std::FILE* f = file_->file_.get();
    // Readers on several threads share the file's position.
    const std::lock_guard<std::mutex> lock(*file_->read_mutex_);
    // The timeline's limits keep a file far below 2 GiB (a long on Windows).
    const bool ok = std::fseek(f, static_cast<long>(offset_), SEEK_SET) == 0 &&
                    std::fread(buffer_.data() + had, 1, want, f) == want;
    if (!ok) {
      buffer_.resize(had);
      return false;
    }
    offset_ += want;
    return true;
  }
  const std::uint64_t memory_offset = offset_ - in_file;
  if (memory_offset >= file_->pending_.size()) return false;
  const std::size_t take = static_cast<std::size_t>(
      std::min<std::uint64_t>(kBufferBytes, file_->pending_.size() - memory_offset));
  const auto from = file_->pending_.begin() + static_cast<std::ptrdiff_t>(memory_offset);
  buffer_.insert(buffer_.end(), from, from + static_cast<std::ptrdiff_t>(take));
  offset_ += take;
  return true;
}

bool SpillFile::Reader::read(void* data, std::size_t bytes) {
  while (buffer_.size() - at_ < bytes) {
    if (!refill()) return false;
  }
  std::memcpy(data, buffer_.data() + at_, bytes);
  at_ += bytes;
  return true;
}

bool SpillFile::Reader::read_text(std::string& text) {
  std::uint32_t length = 0;
  if (!read(&length, sizeof length)) return false;
  while (buffer_.size() - at_ < length) {
    if (!refill()) return false;
  }
  text.assign(buffer_.data() + at_, length);
  at_ += length;
  return true;
}

}  // namespace zemapcs_report
