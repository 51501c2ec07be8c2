#include "ZEMACommon/os/linux/ProcFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace zema {
namespace linux_counters {
namespace {

int openRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Closes the descriptor at the end of the scope. close(2) is not retried on
// EINTR: Linux releases the descriptor anyway.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct PrefixSearch {
  std::string_view prefix;
  char* out;
  std::size_t outSize;
  bool found;
};

}  // namespace

std::string_view readTextFile(const char* path, char* buffer, std::size_t size,
                              bool* ok) noexcept {
  *ok = false;
  if (size == 0) return {};
  buffer[0] = '\0';
  const Descriptor fd(openRetrying(path, O_RDONLY));
  if (fd.get() < 0) return {};
  std::size_t length = 0;
  while (length + 1 < size) {
    const ssize_t n = readRetrying(fd.get(), buffer + length, size - 1 - length);
    if (n < 0) {
      buffer[0] = '\0';
      return {};
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length + 1 == size) {
    // Full buffer: the file may go on. Keep whole lines only.
    const void* lastNewline = memrchr(buffer, '\n', length);
    length = lastNewline != nullptr
                 ? static_cast<std::size_t>(static_cast<const char*>(lastNewline) - buffer) + 1
                 : 0;
  }
  buffer[length] = '\0';
  *ok = true;
  return std::string_view(buffer, length);
}

std::string_view readTextFileIn(const char* folder, const char* name, char* buffer,
                                std::size_t size, bool* ok) noexcept {
  char path[PATH_MAX];
  const std::size_t folderLength = std::strlen(folder);
  const std::size_t nameLength = std::strlen(name);
  if (folderLength + 1 + nameLength >= sizeof path) {
    *ok = false;
    if (size > 0) buffer[0] = '\0';
    return {};
  }
  std::memcpy(path, folder, folderLength);  // NOLINT(bugprone-not-null-terminated-result): name brings the NUL
  path[folderLength] = '/';
  std::memcpy(path + folderLength + 1, name, nameLength + 1);
  return readTextFile(path, buffer, size, ok);
}

bool forEachFileLine(const char* path, LineVisitor visit, void* context) noexcept {
  const Descriptor fd(openRetrying(path, O_RDONLY));
  if (fd.get() < 0) return false;
  char buffer[4096];
  std::size_t filled = 0;
  bool skippingLongLine = false;
  while (true) {
    const ssize_t n = readRetrying(fd.get(), buffer + filled, sizeof buffer - filled);
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    std::size_t start = 0;
    while (true) {
      const void* newline = std::memchr(buffer + start, '\n', filled - start);
      if (newline == nullptr) break;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer);
      if (!skippingLongLine && !visit(context, std::string_view(buffer + start, end - start))) {
        return true;
      }
      skippingLongLine = false;
      start = end + 1;
    }
    if (start == 0 && filled == sizeof buffer) {
      // A line longer than the buffer: drop what we have and the rest of it.
      skippingLongLine = true;
      filled = 0;
    } else {
      std::memmove(buffer, buffer + start, filled - start);
      filled -= start;
    }
  }
  if (filled > 0 && !skippingLongLine) visit(context, std::string_view(buffer, filled));
  return true;
}

bool readFileLineStartingWith(const char* path, std::string_view prefix, char* out,
                              std::size_t outSize) noexcept {
  PrefixSearch search{prefix, out, outSize, false};
  const bool read = forEachFileLine(
      path,
      [](void* context, std::string_view line) {
        auto& s = *static_cast<PrefixSearch*>(context);
        if (line.substr(0, s.prefix.size()) != s.prefix) return true;
        if (line.size() < s.outSize) {
          std::memcpy(s.out, line.data(), line.size());
          s.out[line.size()] = '\0';
          s.found = true;
        }
        return false;
      },
      &search);
  return read && search.found;
}

std::int64_t countNumericEntries(const char* folder) noexcept {
  const Descriptor fd(openRetrying(folder, O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) return -1;
  // struct linux_dirent64: d_ino (8 bytes), d_off (8), d_reclen (2), d_type (1), d_name.
  constexpr std::size_t kReclenOffset = 16;
  constexpr std::size_t kTypeOffset = 18;
  constexpr std::size_t kNameOffset = 19;
  alignas(8) char buffer[8192];
  std::int64_t count = 0;
  while (true) {
    long n;
    do {
      n = ::syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (n == 0) return count;
    for (long offset = 0; offset < n;) {
      const char* entry = buffer + offset;
      unsigned short recordLength = 0;
      std::memcpy(&recordLength, entry + kReclenOffset, sizeof recordLength);
      if (recordLength == 0) return -1;  // never from a sane kernel; avoid looping
      const auto type = static_cast<unsigned char>(entry[kTypeOffset]);
      const char* name = entry + kNameOffset;
      bool numeric = *name != '\0';
      for (const char* c = name; *c != '\0' && numeric; ++c) numeric = *c >= '0' && *c <= '9';
      if (numeric && (type == DT_DIR || type == DT_UNKNOWN)) ++count;
      offset += recordLength;
    }
  }
}

bool fileExists(const char* path) noexcept { return ::access(path, F_OK) == 0; }

}  // namespace linux_counters
}  // namespace zema
