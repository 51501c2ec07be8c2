// The baselines of an active report: plain loops that make only the system
// calls the report needs, with nothing computed around them.
//
//   floor: open, read and close of each file the sample reads, the /proc
//          listing (open, getdents64 to the end, close), getrusage, the
//          address-space limit, the clock, and one write per line written
//   limit: the least work that yields every figure: one pread on a kept
//          descriptor of each file, one fstat of /proc (its link count
//          counts the processes), getrusage, the address-space limit, the
//          clock, and one writev of all the lines: only the kernel's cost of
//          producing the figures and taking the lines remains
//   identity-checked limit: the limit and the identity checks a report
//          makes: one fstat of each file that holds a bare number
//          (overcommit_memory, the cgroup's files) and of the output before
//          the write
//   checked limit: the identity-checked limit and the file-size limit
//          (getrlimit RLIMIT_FSIZE) read before the write, as a report reads
//          it so that a file at its limit ends on a whole line and the host
//          never gets SIGXFSZ: the least work a safe report does
#pragma once

#include <sys/uio.h>

#include <string>
#include <vector>

namespace zema_bench {

// What a call reads and writes.
struct SourcePlan {
  std::vector<std::string> files;  // read whole, each once
  bool countProcesses = false;     // floor: list /proc; limit: fstat it
  bool checkIdentities = false;    // limit: the identity checks
  bool readSizeLimit = false;      // limit: the file-size limit before the write
  std::vector<std::string> lines;  // '\n' included
};

// The files of one report's sample and of the probe on this machine,
// including those of the memory cgroup: the limit of each folder from the
// process's own up to the mount's root, and the usage and memory.stat of
// the folder with the smallest limit when there is one.
std::vector<std::string> reportFiles();
std::vector<std::string> probeFiles();

class FloorLoop {
 public:
  FloorLoop(SourcePlan plan, int outputFd) : plan_(std::move(plan)), output_(outputFd) {}
  void run();

 private:
  SourcePlan plan_;
  int output_;
};

class LimitLoop {
 public:
  LimitLoop(SourcePlan plan, int outputFd);
  ~LimitLoop();
  LimitLoop(const LimitLoop&) = delete;
  LimitLoop& operator=(const LimitLoop&) = delete;
  void run();

 private:
  SourcePlan plan_;
  int output_;
  std::vector<int> files_;
  std::vector<int> checked_;  // the descriptors fstat'ed before their read
  std::vector<struct iovec> lines_;
  int proc_ = -1;
};

}  // namespace zema_bench
