// The creation time from the start's clock ticks and the clocks: the end of
// the start's tick after the boot time, never later than now.
#include "ZEMACommon/os/linux/ProcessStart.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zema::linux_counters {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kBoot = 1'700'000'000 * kSecond;  // the boot time, ns since 1970

struct StartCase {
  const char* name;
  std::uint64_t startTicks;
  std::uint64_t ticksPerSecond;
  ClockReadings now;
  std::int64_t expected;  // ns since 1970; 0: none
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.name; }

class CreationTimeTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(CreationTimeTest, IsTheEndOfTheStartsTickAfterBootButNeverLaterThanNow) {
  const StartCase& c = GetParam();
  EXPECT_EQ(creationTimeNs(c.startTicks, c.ticksPerSecond, c.now), c.expected);
}

// Boot time kBoot exactly: realtime - boottime.
ClockReadings at(std::int64_t sinceBootNs) { return ClockReadings{kBoot + sinceBootNs, sinceBootNs}; }

INSTANTIATE_TEST_SUITE_P(
    Starts, CreationTimeTest,
    ::testing::Values(
        // Started in the tick from 2.50 s to 2.51 s after boot, read an hour later.
        StartCase{"hour_old", 250, 100, at(3600 * kSecond), kBoot + 2'510'000'000 - 1},
        // The boot time to the nanosecond, not btime's whole seconds.
        StartCase{"boot_within_a_second", 250, 100,
                  ClockReadings{kBoot + 400'000'000 + 3600 * kSecond, 3600 * kSecond},
                  kBoot + 400'000'000 + 2'510'000'000 - 1},
        // The last tick of a second stays in that second.
        StartCase{"last_tick_of_a_second", 99, 100, at(60 * kSecond), kBoot + kSecond - 1},
        // Read within its own tick: now, not a moment after it.
        StartCase{"read_within_the_tick", 250, 100, at(2'503'000'000), kBoot + 2'503'000'000},
        StartCase{"other_tick_rate", 1000, 1000, at(60 * kSecond), kBoot + 1'001'000'000 - 1},
        StartCase{"first_tick", 0, 100, at(60 * kSecond), kBoot + 10'000'000 - 1},
        StartCase{"no_tick_rate", 250, 0, at(3600 * kSecond), 0},
        StartCase{"boot_clock_ahead_of_wall_clock", 250, 100, ClockReadings{5, 10}, 0},
        StartCase{"ticks_beyond_any_uptime", ~0ULL - 1, 100, at(3600 * kSecond), 0}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zema::linux_counters
