// The process start in child processes: a driver started at a known moment
// reports a start that is never before the second it was started in, and an
// elapsed time of 0 right after Init when it was started early in a second.
// Linux only.
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

using zema::testing::DriverRun;
using zema::testing::StartedDriver;

constexpr const char* kDriver = ZEMA_TRACKER_DRIVER;
constexpr int kRuns = 10;
constexpr int kTimeoutMs = 20'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

struct TimedRun {
  std::int64_t startedAtSecond = 0;  // floor of CLOCK_REALTIME just before the spawn
  StartedDriver driver;
};

// Starts the driver runs one after another, as fast as they can be started.
std::vector<TimedRun> startRuns() {
  std::vector<TimedRun> runs(kRuns);
  for (TimedRun& run : runs) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    run.startedAtSecond = now.tv_sec;
    run.driver = zema::testing::startDriver(
        kDriver, {"activate:both", "init", "abs"},
        {{"ZEMAPCS_DeactivateTracesTime", "1"}});
  }
  return runs;
}

// Waits (on the wall clock, to an absolute moment computed from it) until
// 20 ms after the next whole second, so that the runs started then have
// nearly the whole second to report in.
void waitForEarlyInASecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec target{now.tv_sec + 1, 20'000'000};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &target, nullptr) != 0) {
  }
}

// "...UTC Time =<date>, <seconds> s": the start in seconds since 1601.
std::int64_t startSeconds(const std::string& out) {
  const std::string marker = "Start Process: UTC Time =";
  const std::size_t line = out.find(marker);
  if (line == std::string::npos) {
    return -1;
  }
  const std::size_t comma = out.find(", ", line);
  return std::stoll(out.substr(comma + 2));
}

// The elapsed column of the "Abs:" Time record.
std::string absoluteElapsed(const std::string& out) {
  const std::string marker = "ZEMAPCSDETAILED::Time,Abs:,0,";
  const std::size_t line = out.find(marker);
  if (line == std::string::npos) {
    return "<no Abs: record>";
  }
  const std::size_t end = out.find('\n', line);
  const std::string record = out.substr(line, end - line);
  return record.substr(record.rfind(',') + 1);
}

TEST(ProcessStartTest, IsNeverBeforeTheSecondTheProcessWasStartedIn) {
  for (const TimedRun& run : startRuns()) {
    const DriverRun result = zema::testing::finishDriver(run.driver, kTimeoutMs);
    ASSERT_TRUE(result.exitedCleanly()) << result.err;
    EXPECT_GE(startSeconds(result.out), run.startedAtSecond + kSecondsFrom1601To1970)
        << result.out.substr(0, 200);
  }
}

TEST(ProcessStartTest, ElapsedRightAfterInitIsZeroForAStartEarlyInASecond) {
  waitForEarlyInASecond();
  for (const TimedRun& run : startRuns()) {
    const DriverRun result = zema::testing::finishDriver(run.driver, kTimeoutMs);
    ASSERT_TRUE(result.exitedCleanly()) << result.err;
    EXPECT_EQ(absoluteElapsed(result.out), "0");
    EXPECT_GE(startSeconds(result.out), run.startedAtSecond + kSecondsFrom1601To1970);
  }
}

// A record of the output, by its start ("ZEMAPCSDETAILED::Time,Ref:,1,"),
// split at its commas; empty when there is none.
std::vector<std::string> recordFields(const std::string& out, const std::string& start) {
  const std::size_t line = out.find(start);
  if (line == std::string::npos) {
    return {};
  }
  std::vector<std::string> fields;
  const std::string record = out.substr(line, out.find('\n', line) - line);
  for (std::size_t from = 0;;) {
    const std::size_t comma = record.find(',', from);
    fields.push_back(record.substr(from, comma - from));
    if (comma == std::string::npos) {
      return fields;
    }
    from = comma + 1;
  }
}

// A host that has used up its descriptors when it calls Init: the figures
// that need no file are still taken, the first file that cannot be read is
// said once, and once descriptors are back a report learns the start and
// counts the elapsed time from it.
TEST(ProcessStartTest, WithoutDescriptorsAtInitTheStartIsLearntByTheNextReport) {
  const DriverRun result = zema::testing::runDriver(
      kDriver, {"activate:both", "usedescriptors", "init", "freedescriptors", "abs", "rel"},
      {{"ZEMAPCS_DeactivateTracesTime", "1"}}, kTimeoutMs);
  ASSERT_TRUE(result.exitedCleanly()) << result.err;
  EXPECT_EQ(result.err,
            "ZEMACommon: cannot read /proc/self/stat: Too many open files; the figures it gives "
            "are 0\n");
  // Init's own lines as written: no start.
  EXPECT_NE(result.out.find("ZEMAPCS::Time Start Process: UTC Time =, 0 s\n"), std::string::npos)
      << result.out.substr(0, 300);
  // Init's reference point: page faults (getrusage), the page size and the
  // virtual size need no descriptor.
  const std::vector<std::string> page = recordFields(result.out, "ZEMAPCSDETAILED::ProcessPage:,Ref:,1,");
  ASSERT_EQ(page.size(), 9U) << result.out;
  EXPECT_NE(page[6], "0");
  const std::vector<std::string> kernel = recordFields(result.out, "ZEMAPCSDETAILED::MemoryKernel:,Ref:,1,");
  ASSERT_EQ(kernel.size(), 10U) << result.out;
  EXPECT_NE(kernel[9], "0");
  const std::vector<std::string> load = recordFields(result.out, "ZEMAPCSDETAILED::MemoryLoad:,Ref:,1,");
  ASSERT_EQ(load.size(), 13U) << result.out;
  EXPECT_NE(load[11], "0");
  // The report after: the start, and the elapsed time from it.
  const std::vector<std::string> time = recordFields(result.out, "ZEMAPCSDETAILED::Time,Abs:,0,");
  ASSERT_EQ(time.size(), 10U) << result.out;
  EXPECT_NE(time[6], "");
  EXPECT_LT(std::stoull(time[9]), 600U);
  const std::vector<std::string> change = recordFields(result.out, "ZEMAPCSDETAILED::Time,Rel:,1,");
  ASSERT_EQ(change.size(), 10U) << result.out;
  EXPECT_LT(std::stoull(change[9]), 600U);
}

}  // namespace
