// The sampler through the counter seam: the catalogue's conversions, the text
// forms of changes, failed queries and the order of the queries.
#include "ZEMACommon/sampling/Sampler.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/tracker/TextForms.h"
#include "support/FakeStatus.h"

namespace {

using zema::Metric;
using zema::MetricValues;
using zema::testing::FakeStatus;

// FILETIME ticks are 100 ns, so one second is 10,000,000 of them. The cases build clock and CPU
// times as multiples of this and add 9,999,999 to stop one tick short of the next second.
constexpr std::uint64_t kUnits = zema::kFileTimeUnitsPerSecond;
// Counted in seconds from 1601, the FILETIME epoch, not from 1970. It has to name the same instant
// as FakeStatus::kStart20240305081240, which the cases use in ticks, or the elapsed figures below
// would be off by the difference.
constexpr std::uint64_t kStartSeconds = 13'354'099'960ULL;  // 2024-03-05 08:12:40 UTC

// Reads the handle through the table in force at the moment of the call, so call it while the
// test's FakeStatus is alive.
HANDLE fakeProcess() { return zema::statusApi().GetCurrentProcess(); }

// The start time is an argument and not something the sample looks up, so a test can pass 0 for a
// process whose start is unknown.
MetricValues sample(std::uint64_t startSeconds = kStartSeconds) {
  return zema::takeSample(fakeProcess(), startSeconds);
}

// ---- Conversions -------------------------------------------------------------

struct ConversionCase {
  const char* name;
  // Runs after setTypicalFigures(), so a case states just the figures it depends on and overrides
  // the typical ones.
  std::function<void(FakeStatus&)> set;
  Metric metric;
  std::uint64_t expected;
  // The default lets a case leave the start out; the case that counts from 1601 passes 0 as its
  // fifth value.
  std::uint64_t startSeconds = kStartSeconds;
};

// GoogleTest prints a failing parameter through this operator, found by argument-dependent lookup,
// instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << c.name; }

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Takes one sample and checks the figure twice: as the converted number, then as its absolute
// text, which must be the same number in plain decimal.
TEST_P(ConversionTest, GivesTheCatalogueUnit) {
  const ConversionCase& c = GetParam();
  FakeStatus fake;
  fake.setTypicalFigures();
  c.set(fake);
  const MetricValues values = sample(c.startSeconds);
  EXPECT_EQ(values[c.metric], c.expected);
  zema::TextForms texts;
  zema::buildAbsoluteTexts(texts, values);
  // TextForms is indexed by position, so the metric goes through indexOf() here, while
  // MetricValues takes the metric itself.
  EXPECT_EQ(std::string(texts[zema::indexOf(c.metric)]), std::to_string(c.expected));
}

// Conversions truncate: 1,572,864 bytes are 1.5 MB and give 1, and 19,999,999 ticks give 1 second.
// The sizes 80 and 104 expected for cb and cb2 are those of the 64-bit Windows records. The last
// argument turns each case's name into part of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Metrics, ConversionTest,
    ::testing::Values(
        ConversionCase{"working_set_1_5_MB_is_1", [](FakeStatus& f) { f.memory.WorkingSetSize = 1'572'864; },
                       Metric::WorkingSetSize, 1},
        ConversionCase{"working_set_below_1_MB_is_0",
                       [](FakeStatus& f) { f.memory.WorkingSetSize = 1'048'575; },
                       Metric::WorkingSetSize, 0},
        ConversionCase{"page_size_in_KB", [](FakeStatus& f) { f.performance.PageSize = 4096; },
                       Metric::PageSize, 4},
        // 1024 bytes to the KB: 64, where 1000 would give 65.
        ConversionCase{"page_size_64_KB", [](FakeStatus& f) { f.performance.PageSize = 65'536; },
                       Metric::PageSize, 64},
        ConversionCase{"page_size_below_1_KB_is_0",
                       [](FakeStatus& f) { f.performance.PageSize = 1023; }, Metric::PageSize, 0},
        ConversionCase{"kernel_total_pages_to_MB",
                       [](FakeStatus& f) {
                         // Page counts become MB through the page size, so both are set: 25,600
                         // pages of 4,096 bytes are 104,857,600 bytes, which is 100 MB.
                         f.performance.PageSize = 4096;
                         f.performance.KernelTotal = 25'600;
                       },
                       Metric::KernelTotal, 100},
        ConversionCase{"physical_total_pages_to_MB",
                       [](FakeStatus& f) {
                         // 4,194,304 pages of 4 KB make 16 GB, or 16,384 MB.
                         f.performance.PageSize = 4096;
                         f.performance.PhysicalTotal = 4'194'304;
                       },
                       Metric::PhysicalTotal, 16'384},
        ConversionCase{"physical_total_follows_the_page_size",
                       [](FakeStatus& f) {
                         // Sixteen times the page size with a sixteenth of the pages is again
                         // 16,384 MB. A conversion with 4 KB built in would give 1,024 here.
                         f.performance.PageSize = 65'536;
                         f.performance.PhysicalTotal = 262'144;
                       },
                       Metric::PhysicalTotal, 16'384},
        ConversionCase{"commit_total_stays_pages",
                       [](FakeStatus& f) { f.performance.CommitTotal = 2'000'000; },
                       Metric::CommitTotal, 2'000'000},
        ConversionCase{"commit_limit_stays_pages",
                       [](FakeStatus& f) { f.performance.CommitLimit = 2'000'001; },
                       Metric::CommitLimit, 2'000'001},
        ConversionCase{"commit_peak_stays_pages",
                       [](FakeStatus& f) { f.performance.CommitPeak = 2'000'002; },
                       Metric::CommitPeak, 2'000'002},
        ConversionCase{"cb_is_the_record_size", [](FakeStatus&) {}, Metric::cb, 80},
        ConversionCase{"cb2_is_the_record_size", [](FakeStatus&) {}, Metric::cb2, 104},
        ConversionCase{"user_time_just_under_2_s_is_1",
                       [](FakeStatus& f) { f.userTime = 19'999'999; }, Metric::CPU_UserTime, 1},
        ConversionCase{"kernel_time_whole_seconds",
                       [](FakeStatus& f) { f.kernelTime = 30'000'000; }, Metric::CPU_KernelTime, 3},
        ConversionCase{"elapsed_from_the_process_start",
                       [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 95 * kUnits + 9'999'999; },
                       Metric::ElapsedTime, 95},
        ConversionCase{"elapsed_without_a_start_counts_from_1601",
                       [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 95 * kUnits; },
                       Metric::ElapsedTime, 13'354'100'055ULL, 0},
        ConversionCase{"memory_load_unconverted",
                       [](FakeStatus& f) { f.status.dwMemoryLoad = 100; }, Metric::Sys_MemoryLoad, 100},
        ConversionCase{"total_phys_to_MB",
                       [](FakeStatus& f) { f.status.ullTotalPhys = (16'384ULL << 20) + 1'048'575; },
                       Metric::Sys_TotalPhys, 16'384},
        ConversionCase{"page_faults_unconverted",
                       [](FakeStatus& f) { f.memory.PageFaultCount = 4'294'967'295U; },
                       Metric::PageFaultCount, 4'294'967'295ULL},
        ConversionCase{"thread_count_unconverted",
                       [](FakeStatus& f) { f.performance.ThreadCount = 900; }, Metric::ThreadCount, 900}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// With a start of 0 the elapsed time is the whole count since 1601. That has had 11 digits since
// 1917, when it passed 10,000,000,000 seconds, and keeps them until the year 4769, so the test can
// use today's date.
TEST(ElapsedTime, WithoutAStartIsAnElevenDigitNumberOfSeconds) {
  FakeStatus fake;
  fake.setTypicalFigures();
  FILETIME now{};
  // The time comes from systemStatusApi(), not from the table that the sample reads, and is then
  // handed to the fake.
  zema::systemStatusApi().GetSystemTimeAsFileTime(&now);
  fake.systemTime = zema::unpackFileTime(now);
  const MetricValues values = sample(0);
  EXPECT_EQ(std::to_string(values[Metric::ElapsedTime]).size(), 11U) << values[Metric::ElapsedTime];
}

// ---- Changes -----------------------------------------------------------------

struct ChangeCase {
  const char* name;
  std::function<void(FakeStatus&)> before;
  // Applied on top of what the first function set, with no reset between, so figures it leaves
  // alone are equal in both samples.
  std::function<void(FakeStatus&)> after;
  Metric metric;
  // Held as text because the sign shows only there: the same 64-bit difference can print as -1 or
  // as 18446744073709551615.
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& c) { return out << c.name; }

class ChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Samples before and after the change, then builds the texts from the two converted samples. The
// current sample is passed first and the baseline second; swapping them would turn every sign
// around.
TEST_P(ChangeTest, IsTakenAfterConversionAndPrintedInItsFormat) {
  const ChangeCase& c = GetParam();
  FakeStatus fake;
  fake.setTypicalFigures();
  c.before(fake);
  const MetricValues baseline = sample();
  c.after(fake);
  const MetricValues current = sample();
  zema::TextForms texts;
  zema::buildChangeTexts(texts, current, baseline);
  EXPECT_EQ(std::string(texts[zema::indexOf(c.metric)]), c.expected);
}

// Unsigned 64-bit, so products such as 8'192 * kMB do not overflow.
constexpr std::uint64_t kMB = 1ULL << 20;

// Converting before subtracting matters: 1.9 MB and 2.1 MB become 1 and 2, a change of 1, though
// the bytes differ by about 0.2 MB. Likewise one tick from 95.9999999 s to 96 s counts as 1. Falls
// of the time metrics wrap modulo 2^64, so 10 less 12 prints 18446744073709551614. The SystemCache
// case relies on the typical page size: at 4 KB, 262,144 and 256 pages are 1,024 and 1 MB.
INSTANTIATE_TEST_SUITE_P(
    Metrics, ChangeTest,
    ::testing::Values(
        ChangeCase{"MB_after_conversion",
                   [](FakeStatus& f) { f.memory.WorkingSetSize = 19 * kMB / 10; },
                   [](FakeStatus& f) { f.memory.WorkingSetSize = 21 * kMB / 10; },
                   Metric::WorkingSetSize, "1"},
        ChangeCase{"fall_is_signed", [](FakeStatus& f) { f.memory.WorkingSetSize = 120 * kMB; },
                   [](FakeStatus& f) { f.memory.WorkingSetSize = 100 * kMB; },
                   Metric::WorkingSetSize, "-20"},
        ChangeCase{"count_fall_is_signed", [](FakeStatus& f) { f.performance.ProcessCount = 150; },
                   [](FakeStatus& f) { f.performance.ProcessCount = 149; }, Metric::ProcessCount,
                   "-1"},
        ChangeCase{"unchanged_page_size_is_0", [](FakeStatus&) {}, [](FakeStatus&) {},
                   Metric::PageSize, "0"},
        ChangeCase{"clock_set_back_prints_unsigned",
                   [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 95 * kUnits; },
                   [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 94 * kUnits; },
                   Metric::ElapsedTime, "18446744073709551615"},
        ChangeCase{"cpu_time_change_prints_unsigned",
                   [](FakeStatus& f) { f.userTime = 12 * kUnits; },
                   [](FakeStatus& f) { f.userTime = 10 * kUnits; }, Metric::CPU_UserTime,
                   "18446744073709551614"},
        ChangeCase{"kernel_time_change_prints_unsigned",
                   [](FakeStatus& f) { f.kernelTime = 5 * kUnits; },
                   [](FakeStatus& f) { f.kernelTime = 2 * kUnits; }, Metric::CPU_KernelTime,
                   "18446744073709551613"},
        // A fall of a figure of each source prints signed.
        ChangeCase{"status_figure_fall_is_signed",
                   [](FakeStatus& f) { f.status.ullAvailPhys = 8'192 * kMB; },
                   [](FakeStatus& f) { f.status.ullAvailPhys = 8'000 * kMB; },
                   Metric::Sys_AvailPhys, "-192"},
        ChangeCase{"pages_figure_fall_is_signed",
                   [](FakeStatus& f) { f.performance.SystemCache = 262'144; },
                   [](FakeStatus& f) { f.performance.SystemCache = 256; }, Metric::SystemCache,
                   "-1023"},
        ChangeCase{"page_fault_count_fall_is_signed",
                   [](FakeStatus& f) { f.memory.PageFaultCount = 1200; },
                   [](FakeStatus& f) { f.memory.PageFaultCount = 1000; }, Metric::PageFaultCount,
                   "-200"},
        ChangeCase{"elapsed_change_is_whole_seconds",
                   [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 95 * kUnits + 9'999'999; },
                   [](FakeStatus& f) { f.systemTime = FakeStatus::kStart20240305081240 + 96 * kUnits; },
                   Metric::ElapsedTime, "1"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// ---- Failed queries ------------------------------------------------------------

struct FailureCase {
  const char* name;
  // A pointer to member, so one test body can switch on whichever failure the case names.
  bool FakeStatus::*flag;
  zema::Source source;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class FailedQueryTest : public ::testing::TestWithParam<FailureCase> {};

// Compares a good sample with one taken after a single query is made to fail. Figures of that
// source must be 0, and the rest must match the good sample.
TEST_P(FailedQueryTest, GivesZerosForItsFiguresOnlyAndNotWhatTheCallLeft) {
  const FailureCase& c = GetParam();
  FakeStatus fake;
  fake.setTypicalFigures();
  // The loop also demands non-zero good values, and these two figures fall under that check
  // whenever another source is the failing one, hence sizes of whole megabytes.
  fake.memory.QuotaPagedPoolUsage = 3 * kMB;
  fake.memory.QuotaPeakPagedPoolUsage = 4 * kMB;
  const MetricValues good = sample();
  // Set after the good sample, which needs all the queries to succeed.
  fake.*c.flag = true;
  const MetricValues failed = sample();
  // Walks the catalogue itself, so a metric added there is checked here without a new case. Its
  // typical figure must then be non-zero.
  for (const zema::MetricInfo& info : zema::kMetrics) {
    // Tested before the source, so it applies in all four cases. Even a failed times query leaves
    // this figure alone, because sample() passes the process start in.
    if (info.metric == Metric::ElapsedTime) {
      // The system time is its own query, which cannot fail.
      EXPECT_EQ(failed[info.metric], good[info.metric]) << info.name;
    } else if (info.source == c.source) {
      // Exactly 0, so neither the earlier good value nor anything the failed call wrote into its
      // record may come through.
      EXPECT_EQ(failed[info.metric], 0U) << info.name;
    } else {
      EXPECT_EQ(failed[info.metric], good[info.metric]) << info.name;
      EXPECT_NE(good[info.metric], 0U) << info.name << ": the typical figures should not be 0"
                                       << " here, or the comparison proves nothing";
    }
  }
}

// One case for each query that can report failure; the name given here pairs the fake's flag with
// the catalogue source it should blank.
INSTANTIATE_TEST_SUITE_P(
    Sources, FailedQueryTest,
    ::testing::Values(FailureCase{"memory_counters", &FakeStatus::memoryFails, zema::Source::Memory},
                      FailureCase{"performance", &FakeStatus::performanceFails,
                                  zema::Source::Performance},
                      FailureCase{"memory_status", &FakeStatus::statusFails, zema::Source::Status},
                      FailureCase{"process_times", &FakeStatus::timesFail, zema::Source::Times}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A failed times query gives zeros, whatever the record held before.
TEST(ProcessTimesQuery, FailedGivesZerosOverAnEarlierRecord) {
  // Uses the same record for both calls: the first fills it, and the non-zero creation time proves
  // there was something to clear before the second one fails.
  FakeStatus fake;
  fake.setTypicalFigures();
  zema::ProcessTimes times;
  ASSERT_TRUE(zema::queryProcessTimes(fakeProcess(), times));
  ASSERT_NE(times.creationTime, 0U);
  fake.timesFail = true;
  EXPECT_FALSE(zema::queryProcessTimes(fakeProcess(), times));
  EXPECT_EQ(times.creationTime, 0U);
  EXPECT_EQ(times.kernelTime, 0U);
  EXPECT_EQ(times.userTime, 0U);
}

// ---- Order of the queries ---------------------------------------------------------

std::vector<std::string> calls;
// The table's entries are plain function pointers and cannot capture state, so the recorders reach
// the log and the forwarding target through namespace-scope variables. It must be set before a
// recorder is called.
const zema::StatusApi* wrapped = nullptr;

// Logs the record size the caller passed, then forwards, so the sample still gets the fake's
// figures and result.
BOOL WINAPI recordMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
  calls.emplace_back("GetProcessMemoryInfo:" + std::to_string(size));
  return wrapped->GetProcessMemoryInfo(process, counters, size);
}
BOOL WINAPI recordPerformanceInfo(PPERFORMANCE_INFORMATION information, DWORD size) {
  calls.emplace_back("GetPerformanceInfo:" + std::to_string(size));
  return wrapped->GetPerformanceInfo(information, size);
}
// This call has no size argument: the caller puts the size in dwLength beforehand, so a forgotten
// assignment would show in the log.
BOOL WINAPI recordMemoryStatus(LPMEMORYSTATUSEX status) {
  calls.emplace_back("GlobalMemoryStatusEx:" + std::to_string(status->dwLength));
  return wrapped->GlobalMemoryStatusEx(status);
}
BOOL WINAPI recordProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit,
                               LPFILETIME kernel, LPFILETIME user) {
  calls.emplace_back("GetProcessTimes");
  return wrapped->GetProcessTimes(process, creation, exit, kernel, user);
}
void WINAPI recordSystemTime(LPFILETIME now) {
  calls.emplace_back("GetSystemTimeAsFileTime");
  wrapped->GetSystemTimeAsFileTime(now);
}

// Each record goes out with its Windows size: 80, 104 and 64 bytes.
TEST(Sample, QueriesTheFiveSourcesOnceEachInOrderWithTheirRecordSizes) {
  FakeStatus fake;
  fake.setTypicalFigures();
  // A copy, not a reference, so the recorders keep forwarding to the fake's functions while the
  // recording table is in force.
  const zema::StatusApi fakeTable = zema::statusApi();
  wrapped = &fakeTable;
  // Starting from the fake's table keeps the entries that are not replaced, such as
  // GetCurrentProcess, which sample() uses and which therefore leaves no log entry.
  zema::StatusApi recording = fakeTable;
  recording.GetProcessMemoryInfo = recordMemoryInfo;
  recording.GetPerformanceInfo = recordPerformanceInfo;
  recording.GlobalMemoryStatusEx = recordMemoryStatus;
  recording.GetProcessTimes = recordProcessTimes;
  recording.GetSystemTimeAsFileTime = recordSystemTime;
  // The log outlives the test, so a repeated run in the same process would otherwise start with
  // the previous run's entries.
  calls.clear();
  {
    // The inner block confines the recording table to the one sample, and ends before the
    // forwarding target is cleared.
    const zema::ScopedStatusApi scoped(recording);
    (void)sample();
  }
  wrapped = nullptr;
  // Comparing whole vectors checks order, count and sizes at once: a repeated, missing or swapped
  // query fails. The sizes are those of a 64-bit build.
  EXPECT_EQ(calls, (std::vector<std::string>{"GetProcessMemoryInfo:80", "GetPerformanceInfo:104",
                                             "GlobalMemoryStatusEx:64", "GetProcessTimes",
                                             "GetSystemTimeAsFileTime"}));
}

}  // namespace
