#include "ZEMACommon/os/linux/ProcFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "ZEMACommon/base/ForkHooks.h"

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

// Ends the text read into buffer (size bytes, length of them read): a full
// buffer is cut after its last complete line.
std::string_view finishText(char* buffer, std::size_t size, std::size_t length, bool* ok) {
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

// The folder entries open at fd by kind, read from its current offset.
bool listEntriesOf(int fd, FolderListing* listing) {
  // struct linux_dirent64: d_ino (8 bytes), d_off (8), d_reclen (2), d_type (1), d_name.
  constexpr std::size_t kReclenOffset = 16;
  constexpr std::size_t kTypeOffset = 18;
  constexpr std::size_t kNameOffset = 19;
  alignas(8) char buffer[8192];
  FolderListing counted;
  while (true) {
    long n;
    do {
      n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (n == 0) {
      *listing = counted;
      return true;
    }
    for (long offset = 0; offset < n;) {
      const char* entry = buffer + offset;
      unsigned short recordLength = 0;
      std::memcpy(&recordLength, entry + kReclenOffset, sizeof recordLength);
      if (recordLength == 0) return false;  // never from a sane kernel; avoid looping
      offset += recordLength;
      const auto type = static_cast<unsigned char>(entry[kTypeOffset]);
      if (type != DT_DIR && type != DT_UNKNOWN) continue;
      const char* name = entry + kNameOffset;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool numeric = *name != '\0';
      for (const char* c = name; *c != '\0' && numeric; ++c) numeric = *c >= '0' && *c <= '9';
      ++(numeric ? counted.numericFolders : counted.otherFolders);
    }
  }
}

constexpr std::uint64_t packState(int fd, std::uint32_t generation) {
  return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(fd + 1);
}
constexpr int stateFd(std::uint64_t state) { return static_cast<int>(state & 0xFFFFFFFFu) - 1; }
constexpr std::uint32_t stateGeneration(std::uint64_t state) {
  return static_cast<std::uint32_t>(state >> 32);
}

}  // namespace

bool joinPath(std::initializer_list<std::string_view> parts, char* out,
              std::size_t outSize) noexcept {
  if (outSize == 0) return false;
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    if (part.size() >= outSize - length) {
      out[0] = '\0';
      return false;
    }
    if (part.empty()) continue;  // an empty view may have no data to copy from
    std::memcpy(out + length, part.data(), part.size());
    length += part.size();
  }
  out[length] = '\0';
  return true;
}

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
  return finishText(buffer, size, length, ok);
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

void sayUnreadableOnce(const char* path, int error) noexcept {
  static std::atomic<bool> said{false};
  if (said.exchange(true, std::memory_order_relaxed)) return;
  const int saved = errno;
  const char* reason = error != 0 ? std::strerror(error) : "not the kernel's text";
  const std::string_view pieces[] = {"ZEMACommon: cannot read ", path, ": ", reason,
                                     "; the figures it gives are 0\n"};
  iovec vectors[5];
  std::size_t used = 0;
  for (const std::string_view piece : pieces) {
    vectors[used].iov_base = const_cast<char*>(piece.data());  // NOLINT: writev only reads
    vectors[used].iov_len = piece.size();
    ++used;
  }
  // Never SIGPIPE: stderr may be a pipe nobody reads.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t written;
  do {
    written = ::writev(STDERR_FILENO, vectors, static_cast<int>(used));
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
}

bool fileExists(const char* path) noexcept { return ::access(path, F_OK) == 0; }

std::uint64_t ownProcessId() noexcept {
  // The pid plus one (0: not yet learnt) in the low 32 bits, its generation
  // above them, in one word.
  static std::atomic<std::uint64_t> known{0};
  const std::uint32_t generation = platform::forkGeneration();
  std::uint64_t state = known.load(std::memory_order_relaxed);
  if (state == 0 || stateGeneration(state) != generation) {
    state = packState(static_cast<int>(::getpid()), generation);
    known.store(state, std::memory_order_relaxed);
  }
  return static_cast<std::uint64_t>(stateFd(state));
}

KeptFile::~KeptFile() {
  const std::uint64_t state = state_.exchange(0, std::memory_order_acq_rel);
  const int fd = stateFd(state);
  if (fd >= 0 && stateGeneration(state) == platform::forkGeneration()) {
    // Only if it is still the file we opened: a host that closed it behind
    // our back may have been given the number again.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && isOurs(info)) ::close(fd);
  }
}

bool KeptFile::isOurs(const struct stat& info) const noexcept {
  return info.st_dev == dev_.load(std::memory_order_relaxed) &&
         info.st_ino == ino_.load(std::memory_order_relaxed);
}

int KeptFile::checkedDescriptor(int flags, struct stat* info) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = descriptor(flags);
    if (fd < 0) return -1;
    if (::fstat(fd, info) == 0 && isOurs(*info)) return fd;
    forget(fd);  // no longer ours (or fstat failed): open ours again
  }
  return -1;
}

int KeptFile::descriptor(int flags) noexcept {
  const std::uint32_t generation = platform::forkGeneration();
  std::uint64_t state = state_.load(std::memory_order_acquire);
  if (state != 0 && stateGeneration(state) == generation) return stateFd(state);
  if (state != 0) {
    // Inherited through fork: drop it (the parent keeps its own) and open ours.
    if (state_.compare_exchange_strong(state, 0, std::memory_order_acq_rel)) forget(stateFd(state));
  }
  char path[PATH_MAX];
  const char* target = folder_;
  if (name_ != nullptr) {
    const std::string_view folder =
        folderLength_ != 0 ? std::string_view(folder_, folderLength_) : std::string_view(folder_);
    if (!joinPath({folder, "/", name_}, path, sizeof path)) return -1;
    target = path;
  }
  const int fd = openRetrying(target, flags);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return -1;
  }
  dev_.store(info.st_dev, std::memory_order_relaxed);
  ino_.store(info.st_ino, std::memory_order_relaxed);
  std::uint64_t expected = 0;
  if (!state_.compare_exchange_strong(expected, packState(fd, generation),
                                      std::memory_order_acq_rel)) {
    // Another thread opened it first: use that one.
    ::close(fd);
    return stateFd(expected);
  }
  return fd;
}

void KeptFile::forget(int fd) noexcept {
  std::uint64_t state = state_.load(std::memory_order_acquire);
  if (stateFd(state) == fd) state_.compare_exchange_strong(state, 0, std::memory_order_acq_rel);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && isOurs(info)) ::close(fd);
}

void KeptFile::disown(int fd) noexcept {
  std::uint64_t state = state_.load(std::memory_order_acquire);
  if (stateFd(state) == fd) state_.compare_exchange_strong(state, 0, std::memory_order_acq_rel);
}

std::string_view KeptFile::read(char* buffer, std::size_t size, bool* ok, int* error) noexcept {
  *ok = false;
  int failure = 0;
  if (error != nullptr) *error = 0;
  if (size == 0) return {};
  buffer[0] = '\0';
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A file with a signature is told by its text: no fstat, no stat to fill.
    int fd = -1;
    if (signature_ != nullptr) {
      fd = descriptor(O_RDONLY);
    } else {
      struct stat info {};
      fd = checkedDescriptor(O_RDONLY, &info);
    }
    if (fd < 0) {
      failure = errno;
      break;
    }
    ssize_t n;
    do {
      n = ::pread(fd, buffer, size - 1, 0);
    } while (n < 0 && errno == EINTR);
    failure = n < 0 ? errno : 0;
    if (n >= 0) {
      const std::string_view text = finishText(buffer, size, static_cast<std::size_t>(n), ok);
      if (signature_ == nullptr) return text;
      if (signature_(text)) {
        if (owner_ == nullptr || owner_(text)) return text;
        *ok = false;
        disown(fd);  // another process's file, at our number: the host's now
        continue;
      }
      *ok = false;  // not the file we opened: the host's, or a truncated read
    }
    forget(fd);  // and open it again
  }
  if (error != nullptr) *error = failure;
  buffer[0] = '\0';
  return {};
}

bool KeptFile::list(FolderListing* listing) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    // Checked before the lseek: a host's descriptor keeps its offset.
    const int fd = checkedDescriptor(O_RDONLY | O_DIRECTORY, &info);
    if (fd < 0) return false;
    if (::lseek(fd, 0, SEEK_SET) == 0 && listEntriesOf(fd, listing)) return true;
    forget(fd);
  }
  return false;
}

std::int64_t KeptFile::linkCount() noexcept {
  struct stat info {};
  if (checkedDescriptor(O_RDONLY | O_DIRECTORY, &info) < 0) return -1;
  return static_cast<std::int64_t>(info.st_nlink);
}

}  // namespace linux_counters
}  // namespace zema
