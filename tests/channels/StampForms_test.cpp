// The clock stamp's forms and the moment its decision is taken, in child
// processes: the tracker driver runs on the real shared module under an
// environment of the test's making, and its probe lines carry the stamps.
// POSIX only.
#include <ctime>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

using zema::testing::DriverRun;
using zema::testing::runDriver;
using zema::testing::splitLines;

constexpr const char* kDriver = ZEMA_TRACKER_DRIVER;
constexpr int kTimeoutMs = 20'000;
constexpr const char* kPrecision = "ZEMAPCS_TracesTimePrecision";

// A fixed zone without daylight saving and with an offset of 5 h 45 min, so
// that a stamp that ignored the zone, or took its minutes wrongly, shows.
constexpr const char* kZone = "ZEM-05:45";
constexpr long long kZoneOffsetSeconds = 5 * 3600 + 45 * 60;

// The stamps of the driver's basic lines; a line without one gives "".
std::vector<std::string> stampsOf(const DriverRun& run) {
  std::vector<std::string> stamps;
  for (const std::string& line : splitLines(run.out)) {
    const std::size_t prefix = line.find("ZEMAPCS:");
    EXPECT_NE(prefix, std::string::npos) << line;
    stamps.push_back(prefix == std::string::npos ? line : line.substr(0, prefix));
  }
  return stamps;
}

std::regex stampShape(int fractionDigits) {
  std::string shape = "\\d\\d:\\d\\d:\\d\\d";
  if (fractionDigits > 0) {
    shape += "\\.\\d{" + std::to_string(fractionDigits) + "}";
  }
  return std::regex(shape + ",");
}

// Microseconds since midnight of a stamp "HH:MM:SS[.f...],".
long long microsecondsOfDay(const std::string& stamp) {
  long long value = (std::stoll(stamp.substr(0, 2)) * 3600 + std::stoll(stamp.substr(3, 2)) * 60 +
                     std::stoll(stamp.substr(6, 2))) *
                    1'000'000;
  if (stamp.size() > 9 && stamp[8] == '.') {
    std::string fraction = stamp.substr(9, stamp.size() - 10);
    fraction.resize(6, '0');
    value += std::stoll(fraction);
  }
  return value;
}

// The local time of day in the test zone now, in microseconds.
long long zoneMicrosecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr long long kDay = 86'400LL * 1'000'000;
  const long long micros = (now.tv_sec + kZoneOffsetSeconds) * 1'000'000LL + now.tv_nsec / 1000;
  return micros % kDay;
}

struct FormCase {
  const char* name;
  std::optional<std::string> precision;  // at the driver's start
  std::optional<std::string> deactivate;
  int fractionDigits;  // -1: no stamp
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) { return out << c.name; }

class StampFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(StampFormTest, TheVariableChoosesTheDigitsAfterTheSeconds) {
  const FormCase& c = GetParam();
  std::map<std::string, std::string> environment{{"TZ", kZone}};
  if (c.precision) {
    environment[kPrecision] = *c.precision;
  }
  if (c.deactivate) {
    environment["ZEMAPCS_DeactivateTracesTime"] = *c.deactivate;
  }
  const long long before = zoneMicrosecondsNow();
  const DriverRun run = runDriver(kDriver, {"activate:basic", "probe", "probe"}, environment,
                                  kTimeoutMs);
  const long long after = zoneMicrosecondsNow();
  ASSERT_TRUE(run.exitedCleanly()) << run.err;
  const std::vector<std::string> stamps = stampsOf(run);
  ASSERT_EQ(stamps.size(), 4U) << run.out;
  for (const std::string& stamp : stamps) {
    if (c.fractionDigits < 0) {
      EXPECT_EQ(stamp, "");
      continue;
    }
    ASSERT_TRUE(std::regex_match(stamp, stampShape(c.fractionDigits))) << stamp;
    if (before > after) {
      continue;  // midnight in the zone fell within the run
    }
    // A stamp shows the moment of writing, to its own precision.
    const long long stamped = microsecondsOfDay(stamp);
    const long long unit = c.fractionDigits == 6 ? 1 : c.fractionDigits == 3 ? 1000 : 1'000'000;
    EXPECT_LE(before / unit * unit, stamped) << stamp;
    EXPECT_LE(stamped, after) << stamp;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variable, StampFormTest,
    ::testing::Values(FormCase{"unset", std::nullopt, std::nullopt, 0},
                      FormCase{"empty", std::string(), std::nullopt, 0},
                      FormCase{"ms", std::string("ms"), std::nullopt, 3},
                      FormCase{"us", std::string("us"), std::nullopt, 6},
                      FormCase{"upper_case", std::string("MS"), std::nullopt, 0},
                      FormCase{"other_word", std::string("ns"), std::nullopt, 0},
                      FormCase{"longer", std::string("msec"), std::nullopt, 0},
                      FormCase{"us_with_stamps_off", std::string("us"), std::string("1"), -1}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

struct TimingCase {
  const char* name;
  std::optional<std::string> atStart;
  std::vector<std::string> steps;
  int fractionDigits;
};

std::ostream& operator<<(std::ostream& out, const TimingCase& c) { return out << c.name; }

class StampDecisionTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(StampDecisionTimingTest, TheVariableIsReadAtTheFirstLineToAnActiveChannel) {
  const TimingCase& c = GetParam();
  std::map<std::string, std::string> environment;
  if (c.atStart) {
    environment[kPrecision] = *c.atStart;
  }
  const DriverRun run = runDriver(kDriver, c.steps, environment, kTimeoutMs);
  ASSERT_TRUE(run.exitedCleanly()) << run.err;
  const std::vector<std::string> stamps = stampsOf(run);
  ASSERT_FALSE(stamps.empty());
  for (const std::string& stamp : stamps) {
    EXPECT_TRUE(std::regex_match(stamp, stampShape(c.fractionDigits))) << stamp;
  }
}

const std::string kSetMs = std::string("setenv:") + kPrecision + "=ms";
const std::string kSetUs = std::string("setenv:") + kPrecision + "=us";
const std::string kSetEmpty = std::string("setenv:") + kPrecision + "=";

INSTANTIATE_TEST_SUITE_P(
    Moments, StampDecisionTimingTest,
    ::testing::Values(
        // Set after load, before the first line: it counts.
        TimingCase{"set_after_load", std::nullopt, {kSetUs, "activate:basic", "probe"}, 6},
        // Changed after the first line: the first value holds.
        TimingCase{"changed_after_first_line",
                   std::nullopt,
                   {kSetMs, "activate:basic", "probe", kSetUs, "probe"},
                   3},
        TimingCase{"cleared_after_first_line",
                   std::string("us"),
                   {"activate:basic", "probe", kSetEmpty, "probe"},
                   6},
        // Lines to inactive channels take no decision.
        TimingCase{"inactive_lines_decide_nothing",
                   std::string("us"),
                   {"activate:none", "probe", "abs", kSetMs, "activate:basic", "probe"},
                   3}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

}  // namespace
