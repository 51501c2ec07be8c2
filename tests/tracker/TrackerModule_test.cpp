// The module's lifetime in child processes: the driver program runs on the
// real shared module under an environment of the test's making, and the test
// reads what it wrote. The load limit is read once, at load; Init runs once.
// Linux only.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

using zema::testing::readWholeFile;
using zema::testing::splitLines;

constexpr const char* kDriver = ZEMA_TRACKER_DRIVER;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600ULL;

std::vector<std::string> splitFields(const std::string& record) {
  std::vector<std::string> fields;
  std::istringstream in(record);
  for (std::string field; std::getline(in, field, ',');) {
    fields.push_back(field);
  }
  if (!record.empty() && record.back() == ',') {
    fields.emplace_back();
  }
  return fields;
}

// The precise wall clock in whole seconds since 1970: time() may read the
// kernel's coarse clock, a tick behind the one the library reads.
std::uint64_t preciseUnixSeconds() {
  return static_cast<std::uint64_t>(
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The number between `before` and the next `after` in the text.
std::optional<std::uint64_t> numberBetween(const std::string& text, const std::string& before,
                                           const std::string& after) {
  const std::size_t start = text.find(before);
  if (start == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t from = start + before.size();
  const std::size_t end = text.find(after, from);
  if (end == std::string::npos || end == from) {
    return std::nullopt;
  }
  return std::stoull(text.substr(from, end - from));
}

struct Outcome {
  int status = 0;
  std::vector<std::string> basic;     // lines of ZEMAPCS
  std::vector<std::string> detailed;  // lines of ZEMAPCSDETAILED, without the prefix
  std::string err;
  bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

class TrackerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zema-tracker-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    env_["ZEMAPCS_DeactivateTracesTime"] = "1";  // lines compare exactly
  }

  void TearDown() override {
    ::unlink((dir_ + "/stdout").c_str());
    ::unlink((dir_ + "/stderr").c_str());
    ::rmdir(dir_.c_str());
  }

  // Runs the driver with the steps under exactly the test's environment (and
  // the sanitizers' settings).
  Outcome run(const std::vector<std::string>& steps) {
    const std::string outPath = dir_ + "/stdout";
    const std::string errPath = dir_ + "/stderr";
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(outFd, 0);
    EXPECT_GE(errFd, 0);
    zema::testing::ChildStart child;
    child.program = kDriver;
    child.arguments = steps;
    child.environment = env_;
    child.stdoutFd = outFd;
    child.stderrFd = errFd;
    const pid_t pid = zema::testing::startChild(child);
    EXPECT_GT(pid, 0) << std::strerror(errno);
    ::close(outFd);
    ::close(errFd);
    Outcome outcome;
    outcome.status = zema::testing::waitForChild(pid);
    for (const std::string& line : splitLines(readWholeFile(outPath))) {
      if (startsWith(line, "ZEMAPCSDETAILED:")) {
        outcome.detailed.push_back(line.substr(16));
      } else {
        EXPECT_TRUE(startsWith(line, "ZEMAPCS:")) << line;
        outcome.basic.push_back(line);
      }
    }
    outcome.err = readWholeFile(errPath);
    return outcome;
  }

  std::map<std::string, std::string> env_;
  std::string dir_;
};

// ---- A process killed right after its reports ------------------------------------

class KilledAfterReportsTest : public TrackerModuleTest,
                               public ::testing::WithParamInterface<bool> {};

// Every line of the reports has reached the output when they return: a
// process killed then keeps them all, on a redirected standard output or in
// KORTRACE_OUTPUT's file alike.
TEST_P(KilledAfterReportsTest, KeepsEveryLineOfThem) {
  const bool toOutputFile = GetParam();
  const std::string trace = dir_ + "/trace.log";
  if (toOutputFile) {
    env_["KORTRACE_OUTPUT"] = trace;
  }
  const std::vector<std::string> steps = {"activate:both", "init", "abs", "chn", "ref", "rel"};
  const Outcome whole = run(steps);
  ASSERT_TRUE(whole.exitedCleanly()) << whole.err;
  const std::string expected = readWholeFile(toOutputFile ? trace : dir_ + "/stdout");
  ::unlink(trace.c_str());

  std::vector<std::string> killed = steps;
  killed.emplace_back("killself");
  const Outcome outcome = run(killed);
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL) << outcome.err;
  const std::string kept = readWholeFile(toOutputFile ? trace : dir_ + "/stdout");
  ::unlink(trace.c_str());
  ASSERT_FALSE(expected.empty());
  // The same lines (the figures move between the two runs: count and shape).
  const std::vector<std::string> wholeLines = splitLines(expected);
  const std::vector<std::string> keptLines = splitLines(kept);
  ASSERT_EQ(keptLines.size(), wholeLines.size()) << kept;
  EXPECT_EQ(kept.back(), '\n');
  // The first field's shape: the start line's holds the start time, which
  // differs between the two processes.
  const auto shapeOfFirstField = [](const std::string& line) {
    std::string shape = line.substr(0, line.find(','));
    for (char& c : shape) {
      c = c >= '0' && c <= '9' ? '0' : c;
    }
    return shape;
  };
  for (std::size_t i = 0; i < keptLines.size(); ++i) {
    EXPECT_EQ(shapeOfFirstField(keptLines[i]), shapeOfFirstField(wholeLines[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledAfterReportsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "output_file" : "redirected_stdout");
                         });

// ---- The load limit ------------------------------------------------------------

struct LimitCase {
  const char* name;
  std::optional<std::string> atLoad;      // the variable as the driver starts
  std::optional<std::string> afterLoad;   // set by the driver before Init
  double limit;                           // the limit Init should apply
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class LoadLimitTest : public TrackerModuleTest, public ::testing::WithParamInterface<LimitCase> {};

// The probe warns when a load reaches 0.999 times the limit. The memory load
// of this machine is what it is; the page load is pushed to about 92% by
// reserving committed memory, so that limits of 1, 85 and 100 warn
// differently. Every expectation is computed from the figures the probe
// printed in the same call.
TEST_P(LoadLimitTest, InitAppliesTheValueReadAtLoad) {
  const LimitCase& c = GetParam();
  if (c.atLoad) {
    env_["ZemalinkPCSTracker_UserLoadLimitChecked"] = *c.atLoad;
  }
  std::vector<std::string> steps;
  if (c.afterLoad) {
    steps.push_back("setenv:ZemalinkPCSTracker_UserLoadLimitChecked=" + *c.afterLoad);
  }
  steps.insert(steps.end(), {"activate:detailed", "init", "reserve-page-load:92",
                             "activate:basic", "probe", "activate:detailed", "abs"});
  const Outcome outcome = run(steps);
  ASSERT_TRUE(outcome.exitedCleanly()) << outcome.err;

  ASSERT_GE(outcome.basic.size(), 2U);
  const std::string& status = outcome.basic[1];
  const auto load = numberBetween(status, " Load=", "%");
  const auto paged = numberBetween(status, "Paged=", " MBytes");
  ASSERT_TRUE(load && paged) << status;
  ASSERT_EQ(outcome.detailed.size(), 37U + 9U + 9U);
  const std::vector<std::string> memoryLoad = splitFields(outcome.detailed[37 + 9 + 4]);
  ASSERT_EQ(memoryLoad.size(), 13U);
  ASSERT_EQ(memoryLoad[0], ":MemoryLoad:");
  const std::uint64_t pageTotal = std::stoull(memoryLoad[9]);
  const std::uint64_t pageLoad =
      pageTotal == 0 ? 0
                     : static_cast<std::uint64_t>(static_cast<double>(*paged) * 100.0 /
                                                  static_cast<double>(pageTotal));

  const double threshold = c.limit * 0.999;
  std::vector<std::string> expected;
  const std::string lead = "ZEMAPCS::Memory:,=>,Driver:main,step,Overload resources detection !!:  ";
  if (static_cast<double>(*load) >= threshold) {
    expected.push_back(lead + "Process Working set=");
  }
  if (static_cast<double>(pageLoad) >= threshold) {
    expected.push_back(lead + "Used pages memory=" + std::to_string(*paged) + " MBytes,  Page Memory load = " +
                       std::to_string(pageLoad) + " %");
  }
  ASSERT_EQ(outcome.basic.size(), 2 + expected.size())
      << "load " << *load << "%, page load " << pageLoad << "%, limit " << c.limit << "\n"
      << status;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(startsWith(outcome.basic[2 + i], expected[i]))
        << outcome.basic[2 + i] << "\n  should begin with\n" << expected[i];
  }
  EXPECT_NE(outcome.err.find(std::string("probe=") + (expected.empty() ? "0" : "1")),
            std::string::npos)
      << outcome.err;

  // Whether this run tells the limits apart: a page load between 85 and 99
  // warns under 1 and 85 but not under 100.
  if (pageLoad < 85 || pageLoad > 99) {
    GTEST_SKIP() << "the page load is " << pageLoad
                 << "%: the run agrees with the limit but does not tell the limits apart ("
                 << outcome.err << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, LoadLimitTest,
    ::testing::Values(LimitCase{"unset", std::nullopt, std::nullopt, 100.0},
                      LimitCase{"empty", "", std::nullopt, 100.0},
                      LimitCase{"zero", "0", std::nullopt, 100.0},
                      LimitCase{"not_a_number", "abc", std::nullopt, 100.0},
                      LimitCase{"above_100", "250", std::nullopt, 100.0},
                      LimitCase{"one", "1", std::nullopt, 1.0},
                      LimitCase{"hundred", "100", std::nullopt, 100.0},
                      LimitCase{"eighty_five", "85", std::nullopt, 85.0},
                      LimitCase{"set_only_after_load", std::nullopt, "1", 100.0},
                      LimitCase{"changed_after_load", "85", "1", 85.0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// ---- Names in KORTRACE_ACTIVE ---------------------------------------------------

struct ActiveNamesCase {
  const char* name;
  const char* list;
  const char* warning;  // the one stderr line from the library, or "" for none
  bool basicActive;     // names still switch the basic channel on as before
};

std::ostream& operator<<(std::ostream& out, const ActiveNamesCase& c) { return out << c.list; }

class ActiveNamesTest : public TrackerModuleTest,
                        public ::testing::WithParamInterface<ActiveNamesCase> {};

TEST_P(ActiveNamesTest, UnknownNamesAreSaidOnceAtLoad) {
  const ActiveNamesCase& c = GetParam();
  env_["KORTRACE_ACTIVE"] = c.list;
  const Outcome outcome = run({"init", "abs", "abs"});
  ASSERT_TRUE(outcome.exitedCleanly()) << outcome.err;
  std::vector<std::string> fromLibrary;
  for (const std::string& line : splitLines(outcome.err)) {
    if (startsWith(line, "KORTrace:")) {
      fromLibrary.push_back(line);
    }
  }
  if (*c.warning == '\0') {
    EXPECT_TRUE(fromLibrary.empty()) << outcome.err;
  } else {
    EXPECT_EQ(fromLibrary, std::vector<std::string>{c.warning}) << outcome.err;
  }
  EXPECT_EQ(!outcome.basic.empty(), c.basicActive);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ActiveNamesTest,
    ::testing::Values(
        ActiveNamesCase{"wrong_case", "zemapcs",
                        "KORTrace: KORTRACE_ACTIVE names 'zemapcs', not a channel here; the channels "
                        "are ZEMAPCS, ZEMAPCSDETAILED (or all; names are case-sensitive)",
                        false},
        ActiveNamesCase{"unknown_names_said_once", "ZEMAPCS, ZEMAPCSDETAIL,x,x",
                        "KORTrace: KORTRACE_ACTIVE names 'ZEMAPCSDETAIL', 'x', not a channel here; "
                        "the channels are ZEMAPCS, ZEMAPCSDETAILED (or all; names are "
                        "case-sensitive)",
                        true},
        ActiveNamesCase{"both_channels", "ZEMAPCS,ZEMAPCSDETAILED", "", true},
        ActiveNamesCase{"all", "all", "", true},
        ActiveNamesCase{"empty", "", "", false}),
    [](const ::testing::TestParamInfo<ActiveNamesCase>& info) {
      return std::string(info.param.name);
    });

// ---- Init once per module lifetime ------------------------------------------------

TEST_F(TrackerModuleTest, BothChannelsOffAtTheFirstInitThenOnTheSecondWritesNothing) {
  const Outcome outcome =
      run({"activate:none", "init", "activate:both", "init", "activate:detailed", "rel", "ref"});
  ASSERT_TRUE(outcome.exitedCleanly()) << outcome.err;
  EXPECT_TRUE(outcome.basic.empty()) << outcome.basic.front();
  ASSERT_EQ(outcome.detailed.size(), 18U) << "no header records, then nine Rel: and nine Ref:";
  for (std::size_t i = 0; i < 18; ++i) {
    const std::vector<std::string> fields = splitFields(outcome.detailed[i]);
    ASSERT_GE(fields.size(), 9U) << outcome.detailed[i];
    EXPECT_EQ(fields[1], i < 9 ? "Rel:" : "Ref:") << outcome.detailed[i];
    EXPECT_EQ(fields[2], i < 9 ? "" : "1") << outcome.detailed[i];
  }
}

// The start time of the real process: the text is the UTC calendar form of
// the seconds, and the process started just now.
TEST_F(TrackerModuleTest, StartLineShowsThisProcessesStartThenTeardownStopsInit) {
  const auto before = preciseUnixSeconds() + kSecondsFrom1601To1970;
  const Outcome outcome =
      run({"activate:both", "init", "teardown", "init", "activate:detailed", "rel", "marker"});
  const auto after = preciseUnixSeconds() + kSecondsFrom1601To1970;
  ASSERT_TRUE(outcome.exitedCleanly()) << outcome.err;

  ASSERT_FALSE(outcome.basic.empty());
  const std::string& start = outcome.basic[0];
  const std::string head = "ZEMAPCS::Time Start Process: UTC Time =";
  ASSERT_TRUE(startsWith(start, head)) << start;
  const std::size_t comma = start.find(", ", head.size());
  ASSERT_NE(comma, std::string::npos) << start;
  const std::string dateText = start.substr(head.size(), comma - head.size());
  const auto seconds = numberBetween(start, ", ", " s");
  ASSERT_TRUE(seconds) << start;
  EXPECT_EQ(start, head + dateText + ", " + std::to_string(*seconds) + " s");
  // Clock ticks after boot: the start may lie up to a second before `before`.
  EXPECT_GE(*seconds + 2, before);
  EXPECT_LE(*seconds, after);
  const auto unixSeconds = static_cast<std::time_t>(*seconds - kSecondsFrom1601To1970);
  std::tm utc{};
  ASSERT_NE(::gmtime_r(&unixSeconds, &utc), nullptr);
  char expectedDate[32];
  ASSERT_GT(std::strftime(expectedDate, sizeof expectedDate, "%Y-%m-%d %H:%M:%S", &utc), 0U);
  EXPECT_EQ(dateText, expectedDate);

  // Init's headers and reference point, then after the teardown the second
  // Init writes nothing and the Rel: records carry "0".
  ASSERT_EQ(outcome.detailed.size(), 37U + 9U + 9U);
  EXPECT_TRUE(startsWith(outcome.detailed[0], "Metric,Mode,"));
  const std::vector<std::string> ref = splitFields(outcome.detailed[37]);
  ASSERT_EQ(ref.size(), 10U);
  EXPECT_EQ(ref[1], "Ref:");
  EXPECT_EQ(ref[2], "1");
  EXPECT_EQ(ref[6], dateText);
  EXPECT_LE(std::stoull(ref[9]), after - *seconds + 1) << "elapsed since the start";
  for (std::size_t i = 46; i < 55; ++i) {
    const std::vector<std::string> fields = splitFields(outcome.detailed[i]);
    ASSERT_GE(fields.size(), 9U);
    EXPECT_EQ(fields[1], "Rel:");
    EXPECT_EQ(fields[2], "0");
  }
  // With the start cleared, the elapsed column counts from 1601.
  const std::vector<std::string> rel = splitFields(outcome.detailed[46]);
  ASSERT_EQ(rel.size(), 10U);
  EXPECT_GE(std::stoull(rel[9]), before);
  EXPECT_LE(std::stoull(rel[9]), after);
  EXPECT_NE(outcome.err.find("marker=1\n"), std::string::npos) << outcome.err;
  // Only the first Init wrote a start line.
  for (std::size_t i = 1; i < outcome.basic.size(); ++i) {
    EXPECT_EQ(outcome.basic[i].find("Start Process"), std::string::npos) << outcome.basic[i];
  }
}

// ---- The thread record, on the system's own figures -----------------------------

struct ThreadsVariableCase {
  const char* name;
  std::optional<std::string> value;
  bool on;
};

std::ostream& operator<<(std::ostream& out, const ThreadsVariableCase& c) { return out << c.name; }

class ThreadRecordModuleTest : public ::testing::TestWithParam<ThreadsVariableCase> {};

TEST_P(ThreadRecordModuleTest, SaysWhichProcessAndThreadReported) {
  const ThreadsVariableCase& c = GetParam();
  std::map<std::string, std::string> environment{{"ZEMAPCS_DeactivateTracesTime", "1"}};
  if (c.value) {
    environment["ZEMAPCS_TracesThreads"] = *c.value;
  }
  const zema::testing::StartedDriver started =
      zema::testing::startDriver(kDriver, {"activate:detailed", "init", "abs", "chn"}, environment);
  ASSERT_GT(started.pid, 0);
  const zema::testing::DriverRun run = zema::testing::finishDriver(started, 20'000);
  ASSERT_TRUE(run.exitedCleanly()) << run.err;
  const std::vector<std::string> lines = splitLines(run.out);
  std::vector<std::vector<std::string>> threadRecords;
  std::size_t headers = 0;
  for (const std::string& line : lines) {
    if (startsWith(line, "ZEMAPCSDETAILED::Thread:,")) {
      const std::vector<std::string> fields = splitFields(line);
      if (fields.size() > 5 && fields[5] == "Header") {
        ++headers;
      } else {
        threadRecords.push_back(fields);
      }
    }
  }
  ASSERT_EQ(lines.size(), c.on ? 37U + 4U + 3U * 10U : 37U + 3U * 9U) << run.out;
  if (!c.on) {
    EXPECT_EQ(headers + threadRecords.size(), 0U);
    return;
  }
  EXPECT_EQ(headers, 4U);
  ASSERT_EQ(threadRecords.size(), 3U);
  const std::string pid = std::to_string(started.pid);
  std::uint64_t lastThreadCpu = 0;
  for (const std::vector<std::string>& fields : threadRecords) {
    ASSERT_EQ(fields.size(), 13U);
    EXPECT_EQ(fields[6], pid);
    EXPECT_EQ(fields[7], pid) << "the driver reports from its main thread";
    const std::uint64_t threadCpu = std::stoull(fields[8]) + std::stoull(fields[9]);
    const std::uint64_t processCpu = std::stoull(fields[10]) + std::stoull(fields[11]);
    EXPECT_LE(threadCpu, processCpu);
    EXPECT_GE(threadCpu, lastThreadCpu);
    lastThreadCpu = threadCpu;
    EXPECT_EQ(fields[12], "zema_tracker_dr") << "the kernel's name of the program, 15 bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variable, ThreadRecordModuleTest,
    ::testing::Values(ThreadsVariableCase{"one", std::string("1"), true},
                      ThreadsVariableCase{"unset", std::nullopt, false},
                      ThreadsVariableCase{"empty", std::string(), false},
                      ThreadsVariableCase{"yes", std::string("yes"), false}),
    [](const ::testing::TestParamInfo<ThreadsVariableCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
