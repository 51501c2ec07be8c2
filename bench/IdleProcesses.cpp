#include "bench/IdleProcesses.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zema_bench {

IdleProcesses::~IdleProcesses() { resize(0); }

bool IdleProcesses::resize(std::size_t count) {
  while (children_.size() > count) {
    const Child child = children_.back();
    children_.pop_back();
    ::close(child.releaseFd);  // the child's read returns 0 and it exits
    ::waitpid(child.pid, nullptr, 0);
  }
  while (children_.size() < count) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (pid == 0) {
      ::close(ends[1]);
      // Close the write ends of the earlier children's pipes that came with
      // the fork, so that the parent stays the only writer of each pipe.
      for (const Child& sibling : children_) ::close(sibling.releaseFd);
      char byte;
      while (::read(ends[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    children_.push_back(Child{pid, ends[1]});
  }
  return true;
}

}  // namespace zema_bench
