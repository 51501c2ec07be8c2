// Every operation hands its level to the emitters: each line it writes is
// framed exactly as the emitter frames a line of that level (the level rule
// itself is the channels' affair and is tested there). The probe's lines
// after the first are written at level 2 whatever the caller's level.
#include <string>
#include <vector>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

struct Caller {
  const char* name;
  void (*run)(int level);
};

const Caller kCallers[] = {
    {"Init", [](int level) { ZemalinkPCSTracker::Init(level, "C", "F", PCSMark_In, "i"); }},
    {"AbsGen",
     [](int level) { ZemalinkPCSTracker::PCSTop_AbsGen(level, "C", "F", PCSMark_In, "i"); }},
    {"DeltaFromLastPCSTop",
     [](int level) {
       ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level, "C", "F", PCSMark_In, "i");
     }},
    {"DeltaFromReference",
     [](int level) {
       ZemalinkPCSTracker::PCSTop_DeltaFromReference(level, "C", "F", PCSMark_In, "i");
     }},
    {"ResetReference",
     [](int level) {
       ZemalinkPCSTracker::PCSTop_ResetReference(level, "C", "F", PCSMark_In, "i");
     }},
    {"Probe",
     [](int level) {
       ZemalinkPCSTracker::ProbePhysicalMemoryLimit(level, "C", "F", PCSMark_In, "i");
     }},
};

// Levels that the rule tells apart (below 0, 0, 1) and two above 1.
const int kLevels[] = {-1, 0, 1, 2, 7};

std::ostream& operator<<(std::ostream& out, const Caller& c) { return out << c.name; }

class LevelTest : public TrackerTest,
                  public ::testing::WithParamInterface<std::tuple<Caller, int>> {
 protected:
  // How the emitter of `channel` writes a line of `level`.
  CapturedWrite emitted(const std::string& channel, int level) {
    capture_.clear();
    (channel == kBasic ? ZEMAPCS_TXT : ZEMAPCSDETAILED_TXT)(level, "line");
    const std::vector<CapturedWrite> writes = capture_.writes();
    capture_.clear();
    EXPECT_EQ(writes.size(), 1U) << "stamps are off: one write per line";
    return writes.empty() ? CapturedWrite{} : writes.back();
  }
};

TEST_P(LevelTest, EveryLineIsFramedAsTheEmitterFramesItsLevel) {
  const auto& [caller, level] = GetParam();
  fake_.status.dwMemoryLoad = 100;  // both warnings: all four probe lines
  fake_.status.ullAvailPageFile = 0;
  caller.run(level);
  const std::vector<CapturedWrite> writes = capture_.writes();
  ASSERT_FALSE(writes.empty());

  for (const CapturedWrite& write : writes) {
    // The probe's memory lines go out at level 2; every other line at the
    // caller's level.
    const bool probeMemoryLine = write.text.rfind("ZEMAPCS::Memory:", 0) == 0;
    const CapturedWrite expected = emitted(write.channel, probeMemoryLine ? 2 : level);
    EXPECT_EQ(write.endsLine, expected.endsLine) << write.text;
    EXPECT_EQ(write.level, expected.level) << write.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CallersAndLevels, LevelTest,
    ::testing::Combine(::testing::ValuesIn(kCallers), ::testing::ValuesIn(kLevels)),
    [](const ::testing::TestParamInfo<std::tuple<Caller, int>>& info) {
      const int level = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_level_" +
             (level < 0 ? "minus" + std::to_string(-level) : std::to_string(level));
    });

}  // namespace
}  // namespace zema::testing
