// The memory-limit probe with known figures: its lines piece by piece, the
// threshold, the page load, the levels and the inactive basic channel.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema {
std::uint64_t pageLoadPercent(std::uint64_t pagedUsedMegabytes, std::uint64_t totalMegabytes);
}

namespace zema::testing {
namespace {

using ProbeTest = TrackerTest;

const char* const kLead = ",=>,C:F,info,";

std::string timeLine(const std::string& rest) { return std::string("ZEMAPCS::Time:") + kLead + rest; }
std::string memoryLine(const std::string& rest) {
  return std::string("ZEMAPCS::Memory:") + kLead + rest;
}

TEST_F(ProbeTest, StatusLinesWithKnownFigures) {
  setKnownStart();
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  EXPECT_EQ(basicLines(),
            (std::vector<std::string>{
                timeLine(" Elapsed=95 s, Kernel=3 s,  TotalCores=12 s"),
                memoryLine(" Load=50%, Process=100 MBytes, Physical=8192 MBytes, Paged=8000 MBytes")}));
  EXPECT_TRUE(detailedLines().empty());
}

TEST_F(ProbeTest, BothWarningsExactAndInOrder) {
  setKnownStart();
  fake_.status.dwMemoryLoad = 100;
  fake_.status.ullAvailPageFile = 0;  // all 24000 MB used
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 1);
  EXPECT_EQ(
      basicLines(),
      (std::vector<std::string>{
          timeLine(" Elapsed=95 s, Kernel=3 s,  TotalCores=12 s"),
          memoryLine(" Load=100%, Process=100 MBytes, Physical=8192 MBytes, Paged=24000 MBytes"),
          memoryLine("Overload resources detection !!:  Process Working set=100 MBytes,  System "
                     "Physical Memory load = 100 %"),
          memoryLine("Overload resources detection !!:  Used pages memory=24000 MBytes,  Page "
                     "Memory load = 100 %")}));
}

TEST_F(ProbeTest, BeforeInitElapsedCountsFrom1601) {
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  ASSERT_FALSE(basicLines().empty());
  EXPECT_EQ(basicLines()[0], timeLine(" Elapsed=13354100055 s, Kernel=3 s,  TotalCores=12 s"));
}

// ---- Threshold -------------------------------------------------------------------

struct ThresholdCase {
  const char* name;
  double limit;
  DWORD load;
  std::uint64_t pageTotalBytes;
  std::uint64_t pageAvailBytes;
  bool memoryWarning;
  const char* pageWarning;  // the page load printed in line 4, or nullptr: no line 4
};

std::ostream& operator<<(std::ostream& out, const ThresholdCase& c) { return out << c.name; }

class ThresholdTest : public TrackerTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, WarnsAtTheLimit) {
  const ThresholdCase& c = GetParam();
  _UserLoadLimit = c.limit;
  fake_.status.dwMemoryLoad = c.load;
  fake_.status.ullTotalPageFile = c.pageTotalBytes;
  fake_.status.ullAvailPageFile = c.pageAvailBytes;
  const unsigned char result =
      ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info");
  const auto lines = basicLines();
  std::vector<std::string> warnings(lines.begin() + (lines.size() >= 2 ? 2 : 0), lines.end());
  std::size_t expectedWarnings = 0;
  if (c.memoryWarning) {
    ASSERT_GT(warnings.size(), expectedWarnings);
    EXPECT_EQ(warnings[expectedWarnings],
              memoryLine("Overload resources detection !!:  Process Working set=100 MBytes,  "
                         "System Physical Memory load = " +
                         std::to_string(c.load) + " %"));
    ++expectedWarnings;
  }
  if (c.pageWarning != nullptr) {
    ASSERT_GT(warnings.size(), expectedWarnings);
    const std::string& line = warnings[expectedWarnings];
    const std::string tail = std::string(",  Page Memory load = ") + c.pageWarning + " %";
    EXPECT_EQ(line.compare(0, std::string(memoryLine("Overload")).size(), memoryLine("Overload")), 0)
        << line;
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    ++expectedWarnings;
  }
  EXPECT_EQ(warnings.size(), expectedWarnings);
  EXPECT_EQ(result, expectedWarnings > 0 ? 1 : 0);
}

constexpr std::uint64_t kPageTotal = 10'000 * kMB;

INSTANTIATE_TEST_SUITE_P(
    Limits, ThresholdTest,
    ::testing::Values(
        ThresholdCase{"default_load_100_warns", 100.0, 100, kPageTotal, kPageTotal / 2, true, nullptr},
        ThresholdCase{"default_load_99_does_not", 100.0, 99, kPageTotal, kPageTotal / 2, false, nullptr},
        ThresholdCase{"limit_80_load_80_warns", 80.0, 80, kPageTotal, kPageTotal / 2, true, nullptr},
        ThresholdCase{"limit_80_load_79_does_not", 80.0, 79, kPageTotal, kPageTotal / 2, false, nullptr},
        ThresholdCase{"limit_80_page_load_80_warns", 80.0, 10, kPageTotal, 2'000 * kMB, false, "80"},
        ThresholdCase{"limit_80_page_load_79_does_not", 80.0, 10, kPageTotal, 2'100 * kMB, false,
                      nullptr},
        ThresholdCase{"page_load_99_95_is_99_under_the_default", 100.0, 10, kPageTotal, 5 * kMB,
                      false, nullptr},
        ThresholdCase{"page_load_99_95_is_99_and_warns_at_99", 99.0, 10, kPageTotal, 5 * kMB, false,
                      "99"},
        ThresholdCase{"default_page_load_100_warns", 100.0, 10, kPageTotal, 0, false, "100"},
        ThresholdCase{"both_warn_in_order", 90.0, 95, kPageTotal, 0, true, "100"},
        ThresholdCase{"page_total_below_1_MB_is_load_0", 1.0, 0, 1'048'575, 0, false, nullptr},
        ThresholdCase{"page_total_below_1_MB_with_more_available", 1.0, 0, 1'048'575, 3 * kMB,
                      false, nullptr}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

TEST(PageLoad, IsTruncatedAndZeroWithoutATotal) {
  EXPECT_EQ(pageLoadPercent(9'995, 10'000), 99U);
  EXPECT_EQ(pageLoadPercent(10'000, 10'000), 100U);
  EXPECT_EQ(pageLoadPercent(0, 0), 0U);
  EXPECT_EQ(pageLoadPercent(~0ULL - 2, 0), 0U);
  // A wrapped paged-used figure over a small total: held at the top, not
  // converted out of range.
  EXPECT_EQ(pageLoadPercent(~0ULL - 2, 50), ~0ULL);
}

// ---- Basic channel inactive ------------------------------------------------------

TEST_F(ProbeTest, InactiveBasicChannelWritesNothingAndReturns0) {
  BasicTracePCS.SetActive(false);
  fake_.status.dwMemoryLoad = 100;
  fake_.status.ullAvailPageFile = 0;
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  EXPECT_TRUE(capture_.writes().empty());
}

TEST_F(ProbeTest, InactiveBasicChannelLetsTheReportWriteItsRecords) {
  BasicTracePCS.SetActive(false);
  fake_.status.dwMemoryLoad = 100;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_In, "info");
  EXPECT_TRUE(basicLines().empty());
  EXPECT_EQ(detailedLines().size(), 9U);
}

// ---- Levels ----------------------------------------------------------------------

struct ProbeLevelCase {
  int level;
  bool firstEndsLine;
  int firstLevel;
};

std::ostream& operator<<(std::ostream& out, const ProbeLevelCase& c) { return out << c.level; }

class ProbeLevelTest : public TrackerTest, public ::testing::WithParamInterface<ProbeLevelCase> {};

TEST_P(ProbeLevelTest, LineOneAtTheCallersLevelTheOthersAtLevel2) {
  const ProbeLevelCase& c = GetParam();
  fake_.status.dwMemoryLoad = 100;
  fake_.status.ullAvailPageFile = 0;
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(c.level, "C", "F", PCSMark_In, "info");
  const auto writes = capture_.writes();
  ASSERT_EQ(writes.size(), 4U);
  EXPECT_EQ(writes[0].endsLine, c.firstEndsLine);
  EXPECT_EQ(writes[0].level, c.firstLevel);
  EXPECT_EQ(writes[0].text.rfind("ZEMAPCS::Time:", 0), 0U) << writes[0].text;
  for (std::size_t i = 1; i < writes.size(); ++i) {
    EXPECT_TRUE(writes[i].endsLine) << writes[i].text;
    EXPECT_EQ(writes[i].level, 2) << writes[i].text;
    EXPECT_EQ(writes[i].text.rfind("ZEMAPCS::Memory:", 0), 0U) << writes[i].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ProbeLevelTest,
                         ::testing::Values(ProbeLevelCase{0, false, 0}, ProbeLevelCase{1, false, 1},
                                           ProbeLevelCase{2, true, 2}, ProbeLevelCase{9, true, 2}),
                         [](const ::testing::TestParamInfo<ProbeLevelCase>& info) {
                           return "level_" + std::to_string(info.param.level);
                         });

}  // namespace
}  // namespace zema::testing
