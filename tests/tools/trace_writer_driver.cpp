// A host for the report tool's tests: the library, fed known counter values,
// writes a trace the tool then reads. The channels follow KORTRACE_ACTIVE
// and KORTRACE_OUTPUT (and the stamps the library's own variables).
//
//   trace_writer_driver chain LEVEL   at six points, a "Chn:" report (In and
//                                     Out marks in turn) and then an "Abs:"
//                                     report of the same figures; a
//                                     reference point and a "Rel:" report
//                                     halfway
//   trace_writer_driver steps LEVEL   nested steps: Outer holding Inner
//                                     twice, then a neutral point
//   trace_writer_driver pairs LEVEL [BYTES] [COUNT]
//                                     COUNT (default 40) In and Out pairs of
//                                     "Pairs:step<k>", an information text
//                                     of BYTES (default 1,000) each
//   trace_writer_driver long LEVEL BYTES
//                                     one step whose Out carries an
//                                     information text of BYTES
//   trace_writer_driver threads LEVEL two named threads ("alpha", "beta")
//                                     run Work:Task twice each, their In
//                                     and Out reports interleaved (alpha
//                                     In, beta In, alpha Out, beta Out)
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "ZEMACommon/ZEMACommon.h"
#include "support/DriverOutput.h"
#include "support/FakeStatus.h"

namespace {

using zema::kFileTimeUnitsPerSecond;
using zema::testing::FakeStatus;

struct TrackerTeardown : ZemalinkPCSTracker {};

constexpr std::uint64_t kMB = 1ULL << 20;

// The figures move by different amounts at every point, some down.
void advance(FakeStatus& f, int k) {
  f.memory.WorkingSetSize += static_cast<std::uint64_t>(7 * k) * kMB;
  if (k % 3 == 0) f.memory.WorkingSetSize -= 11 * kMB;
  f.memory.PrivateUsage += static_cast<std::uint64_t>(5 + k) * kMB;
  f.memory.PagefileUsage = f.memory.PrivateUsage;
  f.memory.PageFaultCount += static_cast<DWORD>(100 * k + 3);
  f.kernelTime += static_cast<std::uint64_t>(k % 2) * kFileTimeUnitsPerSecond;
  f.userTime += static_cast<std::uint64_t>(k) * kFileTimeUnitsPerSecond;
  f.systemTime += static_cast<std::uint64_t>(k + 1) * kFileTimeUnitsPerSecond;
  f.performance.CommitTotal += static_cast<SIZE_T>(1000 * k);
  if (k % 2 == 0) f.performance.CommitTotal -= 1500;
  f.status.dwMemoryLoad = static_cast<DWORD>(50 + (k * 7) % 13);
}

void chain(FakeStatus& f, int level) {
  for (int k = 1; k <= 6; ++k) {
    advance(f, k);
    const std::string info = "point " + std::to_string(k);
    const ZEMAPCSTrackerMark mark = k % 2 ? PCSMark_In : PCSMark_Out;
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Chain", "step", mark, info.c_str());
    ZemalinkPCSTracker::PCSTop_AbsGen(level, "Chain", "step", PCSMark_Neutral, info.c_str());
    if (k == 3) {
      ZemalinkPCSTracker::PCSTop_ResetReference(level, "Chain", "reset", PCSMark_Neutral, "halfway");
      advance(f, 10);
      ZemalinkPCSTracker::PCSTop_DeltaFromReference(level, "Chain", "rel", PCSMark_Neutral, "rel");
      ZemalinkPCSTracker::PCSTop_AbsGen(level, "Chain", "rel", PCSMark_Neutral, "rel");
    }
  }
}

void steps(FakeStatus& f, int level) {
  auto report = [&](const char* function, ZEMAPCSTrackerMark mark, int k) {
    advance(f, k);
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Steps", function, mark, "step");
  };
  report("Outer", PCSMark_In, 1);
  report("Inner", PCSMark_In, 2);
  report("Inner", PCSMark_Out, 3);
  report("Inner", PCSMark_In, 4);
  report("Inner", PCSMark_Out, 5);
  report("Outer", PCSMark_Out, 6);
  report("main", PCSMark_Neutral, 7);
}

// An information text of `bytes`, the point's number first.
std::string information_of(int k, std::size_t bytes) {
  std::string text = "point " + std::to_string(k) + " ";
  text.resize(bytes < text.size() ? text.size() : bytes, 'x');
  return text;
}

void pairs(FakeStatus& f, int level, std::size_t bytes, int count) {
  for (int k = 1; k <= count; ++k) {
    const std::string function = "step" + std::to_string(k);
    const std::string info = information_of(k, bytes);
    advance(f, k);
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Pairs", function.c_str(), PCSMark_In, info.c_str());
    advance(f, k + 1);
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Pairs", function.c_str(), PCSMark_Out, info.c_str());
  }
}

void long_step(FakeStatus& f, int level, std::size_t bytes) {
  advance(f, 1);
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Long", "step", PCSMark_In, "short");
  advance(f, 2);
  const std::string info = information_of(1, bytes);
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Long", "step", PCSMark_Out, info.c_str());
  advance(f, 3);
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Long", "after", PCSMark_Neutral, "after");
}

// The threads report in turns: each waits for its turn, reports, and
// hands the turn on. The fake figures answer every thread alike, so each
// sets its own id, name and CPU time first.
struct ThreadFigures {
  DWORD id;
  const char* name;
  std::uint64_t cpu_units;  // 100-ns units, kernel and user each
};

class Turns {
 public:
  explicit Turns(FakeStatus& fake) : fake_(fake) {}
  void take(int turn, ThreadFigures& thread, const char* function, ZEMAPCSTrackerMark mark, int level) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == turn; });
    thread.cpu_units += 10000;  // 1 ms more of each
    fake_.threadId = thread.id;
    fake_.threadName = thread.name;
    fake_.threadKernelTime = thread.cpu_units;
    fake_.threadUserTime = thread.cpu_units;
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Work", function, mark, "task");
    ++turn_;
    changed_.notify_all();
  }

 private:
  FakeStatus& fake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
};

void threads(FakeStatus& fake, int level) {
  Turns turns(fake);
  ThreadFigures main_thread{fake.threadId, "driver", 0};
  fake.threadName = main_thread.name;
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Driver", "workers", PCSMark_In, "two");
  auto worker = [&](ThreadFigures figures, int first) {
    for (int round = 0; round < 2; ++round) {
      turns.take(first + 4 * round, figures, "Task", PCSMark_In, level);
      turns.take(first + 4 * round + 2, figures, "Task", PCSMark_Out, level);
    }
  };
  std::thread alpha(worker, ThreadFigures{main_thread.id + 1, "alpha", 0}, 0);
  std::thread beta(worker, ThreadFigures{main_thread.id + 2, "beta", 0}, 1);
  alpha.join();
  beta.join();
  fake.threadId = main_thread.id;
  fake.threadName = main_thread.name;
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "Driver", "workers", PCSMark_Out, "two");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    zema::testing::fail("trace_writer_driver", "usage: trace_writer_driver chain|steps|pairs|long LEVEL [BYTES] [COUNT]");
  }
  const std::string scenario = argv[1];
  const int level = std::atoi(argv[2]);
  const std::size_t bytes = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 1000;
  const int count = argc > 4 ? std::atoi(argv[4]) : 40;
  FakeStatus fake;
  fake.setTypicalFigures();
  ZemalinkPCSTracker::Init(level, "Driver", "main", PCSMark_Neutral, "start");
  if (scenario == "chain") {
    chain(fake, level);
  } else if (scenario == "steps") {
    steps(fake, level);
  } else if (scenario == "pairs") {
    pairs(fake, level, bytes, count);
  } else if (scenario == "long") {
    long_step(fake, level, bytes);
  } else if (scenario == "threads") {
    threads(fake, level);
  } else {
    zema::testing::fail("trace_writer_driver", "unknown scenario " + scenario);
  }
  { const TrackerTeardown teardown; }
  return 0;
}
