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
#include <cstdint>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) zema::testing::fail("trace_writer_driver", "usage: trace_writer_driver chain|steps LEVEL");
  const std::string scenario = argv[1];
  const int level = std::atoi(argv[2]);
  FakeStatus fake;
  fake.setTypicalFigures();
  ZemalinkPCSTracker::Init(level, "Driver", "main", PCSMark_Neutral, "start");
  if (scenario == "chain") {
    chain(fake, level);
  } else if (scenario == "steps") {
    steps(fake, level);
  } else {
    zema::testing::fail("trace_writer_driver", "unknown scenario " + scenario);
  }
  { const TrackerTeardown teardown; }
  return 0;
}
