// The baselines of an active report: plain loops that make only the system
// calls the report needs, with nothing computed around them.
//
//   floor: open, read and close of each file the sample reads, the /proc
//          listing (open, getdents64 to the end, close), getrusage, the
//          address-space limit, the clock, and one write per line written
//   limit: the same with every descriptor kept open and read with pread (the
//          listing rewound with lseek): only the kernel's cost of producing
//          the figures and taking the lines remains
#pragma once

#include <string>
#include <vector>

namespace zema_bench {

// What a call reads and writes.
struct SourcePlan {
  std::vector<std::string> files;  // read whole, each once
  bool listProcesses = false;      // the numeric entries of /proc
  std::vector<std::string> lines;  // written one write each, '\n' included
};

// The files of one report's sample and of the probe on this machine,
// including those of the memory cgroup.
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
  int proc_ = -1;
};

}  // namespace zema_bench
