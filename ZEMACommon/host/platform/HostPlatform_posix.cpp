// POSIX implementation of the host platform. Only POSIX calls live here.
#include "ZEMACommon/host/platform/HostPlatform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/host/platform/SecureExecution.h"

namespace zema::platform {

namespace {

std::atomic<SecureExecutionProbe> secureExecutionProbe{nullptr};
std::atomic<bool> ignoredVariablesSaid{false};

void sayIgnoredVariablesOnce();

}  // namespace

bool secureExecution() {
  if (const SecureExecutionProbe probe = secureExecutionProbe.load(std::memory_order_acquire)) {
    return probe();
  }
  // Set by the kernel at exec; it never changes for the process.
  static const bool secure = ::getauxval(AT_SECURE) != 0;
  return secure;
}

void setSecureExecutionProbe(SecureExecutionProbe probe) {
  secureExecutionProbe.store(probe, std::memory_order_release);
  ignoredVariablesSaid.store(false, std::memory_order_relaxed);
}

// A setuid or setgid host's caller chooses its environment: there, no
// variable is read (secure_getenv gives none either), and the first that is
// set but ignored is said once.
std::optional<std::string> environmentVariable(const char* name) {
  if (secureExecution()) {
    if (std::getenv(name) != nullptr) {
      sayIgnoredVariablesOnce();
    }
    return std::nullopt;
  }
  const char* value = ::secure_getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

OutputTarget standardOutput() { return OutputTarget{STDOUT_FILENO, false}; }

OutputTarget standardError() { return OutputTarget{STDERR_FILENO, false}; }

OutputTarget openForAppend(const char* path) {
  // O_NONBLOCK for the open: a FIFO without a reader then fails at once
  // (ENXIO) instead of blocking the host at load. O_NOCTTY: a terminal named
  // here never becomes the process's controlling terminal. A privileged
  // process (setuid, setgid) never follows a symbolic link its caller may
  // have planted, and keeps a file it creates to its owner; any other opens
  // /dev/stderr and the like and creates files as the umask allows.
  const bool secure = secureExecution();
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (secure ? O_NOFOLLOW : 0);
  const mode_t mode = secure ? 0600 : 0666;
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    OutputTarget failed;
    failed.openError = errno;
    return failed;
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  // A FIFO or socket stays non-blocking, so a reader that stops reading costs
  // the host the stall wait once (writeAll), not a blocked thread.
  const bool stream = known && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
  if (!stream) {
    const int current = ::fcntl(fd, F_GETFL);
    if (current != -1) {
      ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    }
  }
  OutputTarget target{fd, true};
  if (known) {
    target.device = static_cast<std::uint64_t>(info.st_dev);
    target.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  return target;
}

TargetCheck checkTarget(const OutputTarget& target) {
  TargetCheck check;
  struct stat info {};
  if (target.handle < 0 || ::fstat(static_cast<int>(target.handle), &info) != 0) {
    return check;
  }
  check.open = true;
  check.sameFile = !target.owned || (static_cast<std::uint64_t>(info.st_dev) == target.device &&
                                     static_cast<std::uint64_t>(info.st_ino) == target.inode);
  check.mayBreakPipe = !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode);
  rlimit fileSize{};
  if (S_ISREG(info.st_mode) && ::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 &&
      fileSize.rlim_cur != RLIM_INFINITY) {
    const auto limit = static_cast<std::uint64_t>(fileSize.rlim_cur);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    check.sizeLimited = true;
    check.roomBytes = size < limit ? limit - size : 0;
  }
  return check;
}

void closeOutput(const OutputTarget& target) {
  if (target.owned && target.handle >= 0 && checkTarget(target).sameFile) {
    ::close(static_cast<int>(target.handle));
  }
}

namespace {

// Pieces given to one writev: 64 where the system takes that many (IOV_MAX;
// Linux takes 1024), else the 16 that POSIX lets every system take
// (_XOPEN_IOV_MAX), so that a line's pieces (a channel's at most
// kMaxTextPieces and six more, OpenLines.cpp and a newline after a torn
// write) go out in one call; more are written in turn, each group once the
// one before has gone out whole.
#if defined(IOV_MAX) && IOV_MAX >= 64
constexpr std::size_t kVectorsPerCall = 64;
#else
constexpr std::size_t kVectorsPerCall = 16;
#endif
#ifdef __linux__
static_assert(kVectorsPerCall >= kMaxTextPieces + 6, "a line's pieces in one writev");
#endif

// The longest a write waits for a stalled non-blocking destination.
constexpr int kStallWaitMilliseconds = 100;

// Waits until the descriptor takes data, up to the deadline.
bool waitUntilWritable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd target{fd, POLLOUT, 0};
    const int ready = ::poll(&target, 1, static_cast<int>(left.count()));
    if (ready == 1) {
      return (target.revents & POLLOUT) != 0;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// writev of the vectors, resumed after partial writes and EINTR. On a
// non-blocking descriptor that takes no data, waits as `wait` allows: up to
// 100 ms without progress, or not at all. False, with the error in
// `result`, when they could not all be written.
bool writeVectors(int fd, iovec* next, std::size_t used, StallWait wait, WriteResult& result) {
  while (used > 0) {
    ++result.writeCalls;
    const ssize_t written = ::writev(fd, next, static_cast<int>(used));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (wait == StallWait::UpTo100Ms) {
          ++result.stallWaits;
          if (waitUntilWritable(fd, std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(kStallWaitMilliseconds))) {
            continue;
          }
        }
        result.stalled = true;
      }
      result.error = errno;
      return false;
    }
    result.bytes += static_cast<std::size_t>(written);
    auto left = static_cast<std::size_t>(written);
    while (used > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --used;
    }
    if (used > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

// Every piece, in order: one writev for up to kVectorsPerCall of them.
WriteResult writeVector(int fd, const std::string_view* pieces, std::size_t count,
                        StallWait wait) {
  WriteResult result;
  std::size_t piece = 0;
  for (;;) {
    iovec vectors[kVectorsPerCall];
    std::size_t used = 0;
    for (; piece < count && used < kVectorsPerCall; ++piece) {
      if (!pieces[piece].empty()) {
        vectors[used].iov_base = const_cast<char*>(pieces[piece].data());  // NOLINT: writev only reads
        vectors[used].iov_len = pieces[piece].size();
        ++used;
      }
    }
    if (used == 0) {
      break;  // every piece written
    }
    if (!writeVectors(fd, vectors, used, wait, result)) {
      return result;
    }
  }
  result.ok = true;
  return result;
}

// A signal that a failed write raises, and the error the write returns then.
struct WriteSignal {
  int number;
  int error;
};
constexpr WriteSignal kWriteSignals[] = {
    {SIGPIPE, EPIPE},  // a pipe or socket whose reader has gone
    {SIGXFSZ, EFBIG},  // a file at the process's file-size limit
};

// A write to a pipe whose reader has gone raises SIGPIPE, and one past the
// file-size limit SIGXFSZ; either kills a host that did not ignore it. Block
// both on this thread for the write and discard the one the write raised,
// leaving the host's dispositions and any signal that was already pending
// alone. Two system calls (block, restore) unless the host itself blocks one
// of them on this thread or the write raised one.
WriteResult writeWithoutSignals(int fd, const std::string_view* pieces, std::size_t count,
                                StallWait wait) {
  sigset_t guarded;
  sigemptyset(&guarded);
  for (const WriteSignal& signal : kWriteSignals) {
    sigaddset(&guarded, signal.number);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &guarded, &previous);
  std::uint32_t signalCalls = 1;
  // One not blocked before cannot be pending on this thread from earlier (it
  // would have been delivered), so any after the write is the write's own.
  sigset_t pending;
  sigemptyset(&pending);
  bool pendingRead = false;
  for (const WriteSignal& signal : kWriteSignals) {
    if (!pendingRead && sigismember(&previous, signal.number) == 1) {
      sigpending(&pending);
      ++signalCalls;
      pendingRead = true;
    }
  }
  WriteResult result = writeVector(fd, pieces, count, wait);
  for (const WriteSignal& signal : kWriteSignals) {
    if (result.ok || result.error != signal.error || sigismember(&pending, signal.number) == 1) {
      continue;
    }
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal.number);
    const timespec noWait{0, 0};
    do {
      ++signalCalls;
    } while (sigtimedwait(&raised, nullptr, &noWait) == -1 && errno == EINTR);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  result.signalCalls = signalCalls + 1;
  return result;
}

}  // namespace

WriteResult writeAll(const OutputTarget& target, const std::string_view* pieces,
                     std::size_t count, const TargetCheck& check, StallWait wait) {
  if (target.handle < 0) {
    WriteResult closed;
    closed.error = EBADF;
    return closed;
  }
  if (check.sizeLimited) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      total += pieces[i].size();
    }
    if (total > check.roomBytes) {
      WriteResult tooLarge;  // the kernel would write part of it, then refuse
      tooLarge.error = EFBIG;
      return tooLarge;
    }
  }
  const int fd = static_cast<int>(target.handle);
  return check.needsSignalGuard() ? writeWithoutSignals(fd, pieces, count, wait)
                                  : writeVector(fd, pieces, count, wait);
}

std::string errorText(int error) { return std::strerror(error); }

namespace {

void sayIgnoredVariablesOnce() {
  if (ignoredVariablesSaid.exchange(true, std::memory_order_relaxed)) {
    return;
  }
  const std::string_view line[] = {
      "ZEMACommon: the process runs setuid, setgid or with file capabilities; KORTRACE_OUTPUT, "
      "KORTRACE_ACTIVE and the library's other environment variables are ignored\n"};
  const OutputTarget error = standardError();
  writeAll(error, line, 1, checkTarget(error), StallWait::None);
}

}  // namespace

const char* errorName(int error, char* buffer, std::size_t size) {
  switch (error) {
    case EPIPE:
      return "EPIPE (broken pipe)";
    case ENOSPC:
      return "ENOSPC (no space left on device)";
    case EBADF:
      return "EBADF (bad file descriptor)";
    case EIO:
      return "EIO (input/output error)";
    case EAGAIN:
      return "EAGAIN (took no data for 100 ms)";
    case EFBIG:
      return "EFBIG (file too large)";
    case EDQUOT:
      return "EDQUOT (disk quota exceeded)";
    case EINVAL:
      return "EINVAL (invalid argument)";
    default:
      break;
  }
  const std::string_view prefix = "errno ";
  if (size < prefix.size() + 12) {
    return "error";
  }
  const Decimal code(error);
  const std::string_view digits = code.view();
  prefix.copy(buffer, prefix.size());
  digits.copy(buffer + prefix.size(), digits.size());
  buffer[prefix.size() + digits.size()] = '\0';
  return buffer;
}

}  // namespace zema::platform
