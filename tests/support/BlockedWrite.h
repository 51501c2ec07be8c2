// For the test drivers that need a thread blocked in a write: a full pipe on
// standard output, and the kernel's word on whether a thread is in writev(2).
// POSIX (Linux) only.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace zema::testing {

// True while the thread is inside writev(2), as the kernel tells.
inline bool insideWritev(pid_t thread) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return false;
  }
  long number = -1;
  const bool read = std::fscanf(file, "%ld", &number) == 1;
  std::fclose(file);
  return read && number == SYS_writev;
}

// Fills the pipe on standard output, so that the next write to it blocks.
// Returns nullptr once it is full, otherwise what failed ("fcntl" or
// "filling standard output"), for the driver to give up with.
inline const char* fillStandardOutput() {
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
    return "fcntl";
  }
  const std::string bytes(4096, 'f');
  while (::write(STDOUT_FILENO, bytes.data(), bytes.size()) > 0) {
  }
  // A pipe a page short of full still takes a write of less than a page.
  while (::write(STDOUT_FILENO, bytes.data(), 1) > 0) {
  }
  if (errno != EAGAIN || ::fcntl(STDOUT_FILENO, F_SETFL, flags) != 0) {
    return "filling standard output";
  }
  return nullptr;
}

}  // namespace zema::testing
