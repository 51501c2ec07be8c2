// POSIX implementation of the host platform. Only POSIX calls live here.
#include "ZEMACommon/host/platform/HostPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zema::platform {

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

bool currentLocalTime(std::tm& fields) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, &fields) != nullptr;
}

bool onFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  return pthread_atfork(prepare, parent, child) == 0;
}

OutputTarget standardOutput() { return OutputTarget{STDOUT_FILENO, false, true}; }

OutputTarget standardError() { return OutputTarget{STDERR_FILENO, false, true}; }

OutputTarget openForAppend(const char* path) {
  // O_NONBLOCK for the open only: a FIFO without a reader then fails at once
  // (ENXIO) instead of blocking the host at load. O_NOCTTY: a terminal named
  // here never becomes the process's controlling terminal.
  int fd = -1;
  do {
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    return OutputTarget{};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  const bool regular = known && S_ISREG(info.st_mode);
  OutputTarget target{fd, true, !regular};
  if (known) {
    target.device = static_cast<std::uint64_t>(info.st_dev);
    target.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  return target;
}

void closeOutput(const OutputTarget& target) {
  if (!target.owned || target.handle < 0) {
    return;
  }
  const int fd = static_cast<int>(target.handle);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == target.device &&
      static_cast<std::uint64_t>(info.st_ino) == target.inode) {
    ::close(fd);
  }
}

namespace {

constexpr std::size_t kMaxPieces = 8;

constexpr int kWritableWaitMilliseconds = 100;

bool waitUntilWritable(int fd) {
  pollfd target{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&target, 1, kWritableWaitMilliseconds);
  } while (ready == -1 && errno == EINTR);
  return ready == 1 && (target.revents & POLLOUT) != 0;
}

// A line that could be written only in part is ended, so that the next line
// starts on a line of its own.
void endTornLine(int fd) {
  const char newline = '\n';
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::write(fd, &newline, 1) == 1) {
      return;
    }
    if (errno != EINTR && !((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd))) {
      return;
    }
  }
}

// writev of every piece, resumed after partial writes and EINTR.
bool writeVector(int fd, const std::string_view* pieces, std::size_t count) {
  iovec vectors[kMaxPieces];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count && used < kMaxPieces; ++i) {
    if (!pieces[i].empty()) {
      vectors[used].iov_base = const_cast<char*>(pieces[i].data());  // NOLINT: writev only reads
      vectors[used].iov_len = pieces[i].size();
      ++used;
    }
  }
  iovec* next = vectors;
  bool wroteSome = false;
  while (used > 0) {
    const ssize_t written = ::writev(fd, next, static_cast<int>(used));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A descriptor the host made non-blocking: wait a little for room
      // rather than leave half a line behind.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) {
        continue;
      }
      if (wroteSome) {
        endTornLine(fd);
      }
      return false;
    }
    wroteSome = wroteSome || written > 0;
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

// A write to a pipe whose reader has gone raises SIGPIPE, which kills a host
// that did not ignore it. Block it on this thread for the write and discard
// the one the write raised, leaving the host's dispositions and any SIGPIPE
// that was already pending alone.
bool writeWithoutSigpipe(int fd, const std::string_view* pieces, std::size_t count) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const bool ok = writeVector(fd, pieces, count);
  const int writeError = errno;
  if (!ok && writeError == EPIPE && !alreadyPending) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

bool writeAll(const OutputTarget& target, const std::string_view* pieces, std::size_t count) {
  if (target.handle < 0) {
    return false;
  }
  const int fd = static_cast<int>(target.handle);
  return target.mayBreakPipe ? writeWithoutSigpipe(fd, pieces, count)
                             : writeVector(fd, pieces, count);
}

}  // namespace zema::platform
