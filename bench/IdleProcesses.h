// Idle child processes, to see how a report's cost follows the number of
// processes on the machine. Each child blocks reading a pipe; closing the
// pipe's write end lets them all exit.
#pragma once

#include <sys/types.h>

#include <vector>

namespace zema_bench {

class IdleProcesses {
 public:
  IdleProcesses() = default;
  ~IdleProcesses();
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;

  // Starts or ends children until exactly `count` run. False if fork failed.
  bool resize(std::size_t count);
  std::size_t size() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    int releaseFd;  // write end of the child's pipe
  };
  std::vector<Child> children_;
};

}  // namespace zema_bench
