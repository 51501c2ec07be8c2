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

}  // namespace
