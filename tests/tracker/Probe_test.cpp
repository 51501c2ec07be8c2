// The memory-limit probe with known figures: its lines piece by piece, the
// threshold, the page load, the levels and the inactive basic channel.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/sampling/Sampler.h"
#include "tracker/TrackerTest.h"

namespace zema {
// Drives the memory-limit probe with fake system figures and compares its output text and result
// with figures worked out by hand. A test sets fake_, calls the probe or a report, then reads the
// captured text back through basicLines(), detailedLines() or records(). The parameterised suites
// vary the fractions of a MB and the warning limit, while pageLoadPercent is declared here so that
// its edge values can be passed in directly. The last suite lays MovingStatus over the fixture's
// figures, so that a second sample taken within one report would show as a different number.
std::uint64_t pageLoadPercent(std::uint64_t pagedUsedMegabytes, std::uint64_t totalMegabytes);
}

namespace zema::testing {
namespace {

using ProbeTest = TrackerTest;

// The mark, class:function and information fields as they come out for PCSMark_In, "C", "F" and
// "info". A test that passes other texts can't build its expected lines with timeLine and
// memoryLine.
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
  // The probe writes to the basic channel alone; the nine detailed records come from the reports.
  EXPECT_TRUE(detailedLines().empty());
}

TEST_F(ProbeTest, BothWarningsExactAndInOrder) {
  setKnownStart();
  // Both loads reach 100 %: the physical one is given directly, the page one follows from 24000 MB
  // used of 24000 MB.
  fake_.status.dwMemoryLoad = 100;
  fake_.status.ullAvailPageFile = 0;  // all 24000 MB used
  // Two warnings still give 1: the result is a flag, not a count.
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
  // Without setKnownStart() there is no start time to subtract, so the elapsed figure is the whole
  // clock in seconds since 1601. The fake clock stands 95 s after 2024-03-05 08:12:40, which is
  // 1709626455 s after 1970; with the 11644473600 s between 1601 and 1970 that makes 13354100055.
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  ASSERT_FALSE(basicLines().empty());
  EXPECT_EQ(basicLines()[0], timeLine(" Elapsed=13354100055 s, Kernel=3 s,  TotalCores=12 s"));
}

// ---- Used memory in whole MB ------------------------------------------------------

// Used memory is the total in whole MB less the available in whole MB, each
// truncated apart: a difference taken in bytes first would lose a MB
// whenever the available figure has the larger part of a MB.
struct UsedCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::uint64_t totalPhysBytes, availPhysBytes, totalPageBytes, availPageBytes;
  const char* figures;  // the memory line after "Load=50%, Process=100 MBytes, "
};

// GoogleTest prints a parameter through this operator; without it a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const UsedCase& c) { return out << c.name; }

class UsedMemoryTest : public TrackerTest, public ::testing::WithParamInterface<UsedCase> {};

TEST_P(UsedMemoryTest, IsTheDifferenceOfWholeMegabytes) {
  const UsedCase& c = GetParam();
  setKnownStart();
  fake_.status.ullTotalPhys = c.totalPhysBytes;
  fake_.status.ullAvailPhys = c.availPhysBytes;
  fake_.status.ullTotalPageFile = c.totalPageBytes;
  fake_.status.ullAvailPageFile = c.availPageBytes;
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  const auto lines = basicLines();
  // Exactly two lines means the status lines and no warning, and it keeps lines[1] within bounds.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1], memoryLine(std::string(" Load=50%, Process=100 MBytes, ") + c.figures));
}

// With a quarter MB over on the total and half a MB over on the free figure, the two ways of
// rounding differ: 16384.25 less 8192.5 is 8191.75, which would print as 8191, while 16384 less
// 8192 gives the expected 8192.
constexpr std::uint64_t kHalfMB = kMB / 2;
constexpr std::uint64_t kQuarterMB = kMB / 4;

// In the last case 1 byte less than a MB is free, which truncates to 0 MB, so all 16384 MB count
// as used.
INSTANTIATE_TEST_SUITE_P(
    Fractions, UsedMemoryTest,
    ::testing::Values(
        UsedCase{"whole_megabytes", 16'384 * kMB, 8'192 * kMB, 24'000 * kMB, 16'000 * kMB,
                 "Physical=8192 MBytes, Paged=8000 MBytes"},
        UsedCase{"physical_free_half_a_MB_over", 16'384 * kMB, 8'192 * kMB + kHalfMB,
                 24'000 * kMB, 16'000 * kMB, "Physical=8192 MBytes, Paged=8000 MBytes"},
        UsedCase{"physical_total_less_over_than_free", 16'384 * kMB + kQuarterMB,
                 8'192 * kMB + kHalfMB, 24'000 * kMB, 16'000 * kMB,
                 "Physical=8192 MBytes, Paged=8000 MBytes"},
        UsedCase{"paged_free_half_a_MB_over", 16'384 * kMB, 8'192 * kMB, 24'000 * kMB,
                 16'000 * kMB + kHalfMB, "Physical=8192 MBytes, Paged=8000 MBytes"},
        UsedCase{"paged_total_less_over_than_free", 16'384 * kMB, 8'192 * kMB,
                 24'000 * kMB + kQuarterMB, 16'000 * kMB + kHalfMB,
                 "Physical=8192 MBytes, Paged=8000 MBytes"},
        UsedCase{"physical_free_below_1_MB_counts_as_none", 16'384 * kMB, kMB - 1, 24'000 * kMB,
                 16'000 * kMB, "Physical=16384 MBytes, Paged=8000 MBytes"}),
    [](const ::testing::TestParamInfo<UsedCase>& info) { return std::string(info.param.name); });

// ---- Threshold -------------------------------------------------------------------

struct ThresholdCase {
  const char* name;
  // In percent, and compared with both the physical load and the page load.
  double limit;
  DWORD load;
  std::uint64_t pageTotalBytes;
  // May exceed the total; one case uses that to make the used figure wrap below zero.
  std::uint64_t pageAvailBytes;
  bool memoryWarning;
  const char* pageWarning;  // the page load printed in line 4, or nullptr: no line 4
};

std::ostream& operator<<(std::ostream& out, const ThresholdCase& c) { return out << c.name; }

class ThresholdTest : public TrackerTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, WarnsAtTheLimit) {
  const ThresholdCase& c = GetParam();
  // A load equal to the limit already warns: at 80.0 a load of 80 does and 79 does not.
  _UserLoadLimit = c.limit;
  fake_.status.dwMemoryLoad = c.load;
  fake_.status.ullTotalPageFile = c.pageTotalBytes;
  fake_.status.ullAvailPageFile = c.pageAvailBytes;
  const unsigned char result =
      ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info");
  const auto lines = basicLines();
  // Drops the two status lines. With fewer than two lines the offset is 0, because begin() + 2
  // would run past the end.
  std::vector<std::string> warnings(lines.begin() + (lines.size() >= 2 ? 2 : 0), lines.end());
  // Counts the warnings met so far and so is also the index of the next one. When both are
  // expected, the physical warning must stand at 0 and the page warning at 1.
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
    // Only the start and the end of the page warning are compared, as the used MB in between
    // differ from case to case.
    const std::string tail = std::string(",  Page Memory load = ") + c.pageWarning + " %";
    EXPECT_EQ(line.compare(0, std::string(memoryLine("Overload")).size(), memoryLine("Overload")), 0)
        << line;
    // The sizes are unsigned, so on a shorter line the subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    ++expectedWarnings;
  }
  // Catches a warning that the case did not ask for, as the checks above look only at expected
  // ones.
  EXPECT_EQ(warnings.size(), expectedWarnings);
  EXPECT_EQ(result, expectedWarnings > 0 ? 1 : 0);
}

// One percent is 100 MB, which makes the cases easy to work out: 2000 MB free is 8000 used and a
// load of 80, 2100 MB free is 79, and 5 MB free is 99.95, cut to 99.
constexpr std::uint64_t kPageTotal = 10'000 * kMB;

// The last two cases have a total of 1048575 bytes, which is 0 MB. The load must then be 0 instead
// of a division by zero, even when 3 MB are available and 0 less 3 wraps. With the limit at 1.0, a
// load of just 1 would show up as a warning.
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
  // This is 2^64 - 3, the value that 0 MB total less 3 MB available wraps to.
  EXPECT_EQ(pageLoadPercent(~0ULL - 2, 0), 0U);
  // A wrapped paged-used figure over a small total: held at the top, not
  // converted out of range.
  EXPECT_EQ(pageLoadPercent(~0ULL - 2, 50), ~0ULL);
}

// ---- Basic channel inactive ------------------------------------------------------

TEST_F(ProbeTest, InactiveBasicChannelWritesNothingAndReturns0) {
  BasicTracePCS.SetActive(false);
  // These figures would give both warnings on an active channel, so the result of 0 comes from the
  // inactive channel and not from low loads.
  fake_.status.dwMemoryLoad = 100;
  fake_.status.ullAvailPageFile = 0;
  EXPECT_EQ(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_In, "info"), 0);
  EXPECT_TRUE(capture_.writes().empty());
}

// Turning the basic channel off silences the probe's part of a report but must not hold back its
// nine records.
TEST_F(ProbeTest, InactiveBasicChannelLetsTheReportWriteItsRecords) {
  BasicTracePCS.SetActive(false);
  fake_.status.dwMemoryLoad = 100;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_In, "info");
  EXPECT_TRUE(basicLines().empty());
  EXPECT_EQ(detailedLines().size(), 9U);
}

// ---- One sample for the probe and the report ----------------------------------

// The fake figures, moving on at every query: the clock by 1 s, the working
// set by 1 MB, the memory load by 1 %. Two samples in one report would then
// show two instants.
class MovingStatus : public StatusOverride<MovingStatus> {
 public:
  // The table takes plain function pointers, so the replacements are static and reach this object
  // through current(). Each asks base() first and then moves the fixture's figure on.
  MovingStatus() {
    table().GetSystemTimeAsFileTime = &systemTime;
    table().GetProcessMemoryInfo = &memoryInfo;
    table().GlobalMemoryStatusEx = &memoryStatus;
    install();
  }

  // Counts all three kinds of query together.
  int queries = 0;

 private:
  static void WINAPI systemTime(LPFILETIME now) {
    MovingStatus& s = current();
    s.base().GetSystemTimeAsFileTime(now);
    *now = packFileTime(unpackFileTime(*now) + kFileTimeUnitsPerSecond * ++s.clockReads_);
    ++s.queries;
  }
  static BOOL WINAPI memoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    MovingStatus& s = current();
    const BOOL ok = s.base().GetProcessMemoryInfo(process, counters, size);
    // The counter is raised before it is used, so the first query already adds 1 MB and 100 MB
    // reads as 101.
    counters->WorkingSetSize += kMB * ++s.memoryReads_;
    ++s.queries;
    return ok;
  }
  static BOOL WINAPI memoryStatus(LPMEMORYSTATUSEX status) {
    MovingStatus& s = current();
    const BOOL ok = s.base().GlobalMemoryStatusEx(status);
    status->dwMemoryLoad += static_cast<DWORD>(++s.statusReads_);
    ++s.queries;
    return ok;
  }

  // One counter for each kind of query, so that reading the clock does not shift the memory
  // figures.
  int clockReads_ = 0;
  int memoryReads_ = 0;
  int statusReads_ = 0;
};

// The figure after "key=" in a probe line, up to the next blank or "%".
std::string probeFigure(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key + "=");
  // A missing key gives a text that equals no figure, so the comparison fails visibly instead of
  // the lookup going out of range.
  if (at == std::string::npos) return "?";
  const std::size_t start = at + key.size() + 1;
  // "Load=51%," stops at the percent sign and "Elapsed=96 s" at the blank. If neither follows, the
  // count is still larger than what is left and substr returns the rest of the line.
  return line.substr(start, line.find_first_of(" %", start) - start);
}

using Report = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);

// Picked by the parameter's index, so the order must match the list of reports in the
// instantiation below.
const char* const kReportNames[] = {"Abs", "Chn", "Rel", "Ref"};

class SharedSampleTest : public TrackerTest, public ::testing::WithParamInterface<Report> {};

TEST_P(SharedSampleTest, BasicAndDetailedLinesShowTheSameInstant) {
  setKnownStart();
  // Created after setKnownStart(), so that only the report's own queries are counted and the first
  // one gives the figures one step on.
  MovingStatus moving;
  GetParam()(2, "C", "F", PCSMark_In, "info");
  // The printed figures below each show one step, so each source was asked at least once; a total
  // of 3 then leaves no room for a second sample.
  EXPECT_EQ(moving.queries, 3) << "the clock, the memory counters and the memory status once each";
  const std::vector<std::string> basic = basicLines();
  const auto detailed = records();
  ASSERT_EQ(basic.size(), 2U);
  ASSERT_EQ(detailed.size(), 9U);
  // Group 1 (time): ..., start, kernel, user, elapsed. The report's own
  // figures are absolute or changes; Abs: and Ref: print the sample itself.
  const std::string elapsed = probeFigure(basic[0], "Elapsed");
  const std::string workingSet = probeFigure(basic[1], "Process");
  const std::string load = probeFigure(basic[1], "Load");
  EXPECT_EQ(elapsed, "96");  // 95 s and the one clock read's second
  EXPECT_EQ(workingSet, "101");
  EXPECT_EQ(load, "51");
  const bool absolute = GetParam() == &ZemalinkPCSTracker::PCSTop_AbsGen ||
                        GetParam() == &ZemalinkPCSTracker::PCSTop_ResetReference;
  if (absolute) {
    // Six fields come before the values: label, mode, reference, mark, class:function and
    // information. Value column n is therefore at index n + 5, and column 4 at 9.
    EXPECT_EQ(detailed[0][9], elapsed);      // group 1, column 4
    EXPECT_EQ(detailed[3][7], workingSet);   // group 4, column 2
    EXPECT_EQ(detailed[4][6], load);         // group 5, column 1
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, SharedSampleTest,
                         ::testing::Values(&ZemalinkPCSTracker::PCSTop_AbsGen,
                                           &ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop,
                                           &ZemalinkPCSTracker::PCSTop_DeltaFromReference,
                                           &ZemalinkPCSTracker::PCSTop_ResetReference),
                         [](const ::testing::TestParamInfo<Report>& info) {
                           return std::string(kReportNames[info.index]);
                         });

}  // namespace
}  // namespace zema::testing
