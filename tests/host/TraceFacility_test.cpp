// The host trace facility in child processes: the driver program runs on the
// real shared module under an environment of the test's making, and the test
// reads what reached its outputs. POSIX only.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ZEMACommon/host/KORTrace.h"
#include "support/ChildProcess.h"

namespace {

constexpr const char* kDriver = ZEMA_TRACE_DRIVER;
constexpr int kReadyFd = 3;  // the child's end of the readiness pipe

using zema::testing::readWholeFile;
using zema::testing::splitLines;


void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string exitDescription(int status) {
  if (WIFEXITED(status)) {
    return "exit " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return std::string("signal ") + strsignal(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

// Where the child's standard output goes.
enum class Stdout { File, BrokenPipe, Full };

struct Outcome {
  int status = 0;
  std::string out;  // standard output, when it went to a file
  std::string err;  // standard error
  bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// One directory per test for the child's outputs and trace files.
class TraceFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zema-trace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    // Stamps off unless a test says otherwise, so lines compare exactly.
    env_["ZEMAPCS_DeactivateTracesTime"] = "1";
  }

  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the driver with the steps and the test's environment (and the
  // sanitizers' settings); its stdout and stderr go to files in the test's
  // directory, or stdout to a pipe without a reader. With `readyFd`, the
  // descriptor becomes the child's kReadyFd.
  pid_t start(const std::vector<std::string>& steps, Stdout stdoutTo = Stdout::File,
              int readyFd = -1) {
    int outFd = -1;
    if (stdoutTo == Stdout::File) {
      outFd = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (stdoutTo == Stdout::Full) {
      outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) == 0) {
        ::close(ends[0]);  // the reader is gone before the first write
        outFd = ends[1];
      }
    }
    EXPECT_GE(outFd, 0);
    return startProgram(kDriver, steps, outFd, readyFd);
  }

  // Starts the program with the test's environment; its standard output is
  // `outFd` (closed here once the child has it), its standard error the
  // test's "stderr" file.
  pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments,
                     int outFd, int readyFd = -1) {
    const int errFd =
        ::open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(errFd, 0);
    zema::testing::ChildStart child;
    child.program = program;
    child.arguments = arguments;
    child.environment = env_;
    child.stdoutFd = outFd;
    child.stderrFd = errFd;
    child.extraFd = readyFd;
    child.extraFdNumber = kReadyFd;
    const pid_t pid = zema::testing::startChild(child);
    EXPECT_GT(pid, 0) << std::strerror(errno);
    ::close(outFd);
    ::close(errFd);
    return pid;
  }

  // LeakSanitizer's check at exit on or off for the children. It can hang in
  // a child forked from a process with other threads (it tries to stop
  // threads the child does not have).
  void leakCheckInChildren(bool on) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + (on ? ":detect_leaks=1" : ":detect_leaks=0");
  }

  Outcome finish(pid_t pid, Stdout stdoutTo = Stdout::File) {
    Outcome outcome;
    outcome.status = zema::testing::waitForChild(pid);
    if (stdoutTo == Stdout::File) {
      outcome.out = readWholeFile(path("stdout"));
    }
    outcome.err = readWholeFile(path("stderr"));
    return outcome;
  }

  Outcome run(const std::vector<std::string>& steps, Stdout stdoutTo = Stdout::File) {
    return finish(start(steps, stdoutTo), stdoutTo);
  }

  // Runs the steps, waits for the child to say it is ready, kills it.
  Outcome runAndKill(std::vector<std::string> steps) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ADD_FAILURE() << std::strerror(errno);
      return {};
    }
    steps.push_back("ready:" + std::to_string(kReadyFd));
    const pid_t pid = start(steps, Stdout::File, ready[1]);
    ::close(ready[1]);
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    EXPECT_EQ(got, 1) << "the child ended before it was ready";
    ::kill(pid, SIGKILL);
    Outcome outcome = finish(pid);
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL)
        << exitDescription(outcome.status) << "\n" << outcome.err;
    return outcome;
  }

  std::map<std::string, std::string> env_;
  std::string dir_;
};

// ---- KORTRACE_ACTIVE --------------------------------------------------------

struct ActiveCase {
  const char* name;
  std::optional<std::string> value;
  bool basic;
  bool detailed;
};

std::ostream& operator<<(std::ostream& out, const ActiveCase& c) { return out << c.name; }

class EnvironmentActivationTest : public TraceFacilityTest,
                       public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(EnvironmentActivationTest, TheVariableSwitchesTheChannelsOnAtLoad) {
  const ActiveCase& c = GetParam();
  if (c.value) {
    env_["KORTRACE_ACTIVE"] = *c.value;
  }
  const Outcome outcome = run({"active", "emit:B:2:basic", "emit:D:2:detailed"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  // Unknown names also get the load-time warning (the tracker's module tests
  // check its text): here only what the channels do.
  std::string err = outcome.err;
  const std::string warning = "KORTrace: KORTRACE_ACTIVE names ";
  if (err.compare(0, warning.size(), warning) == 0) {
    err.erase(0, err.find('\n') + 1);
  }
  EXPECT_EQ(err, std::string("basic=") + (c.basic ? "1" : "0") +
                             " detailed=" + (c.detailed ? "1" : "0") + "\n");
  EXPECT_EQ(outcome.out, std::string(c.basic ? "ZEMAPCS:basic\n" : "") +
                             (c.detailed ? "ZEMAPCSDETAILED:detailed\n" : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentActivationTest,
    ::testing::Values(
        ActiveCase{"unset", std::nullopt, false, false},
        ActiveCase{"empty", std::string(), false, false},
        ActiveCase{"basic", std::string("ZEMAPCS"), true, false},
        ActiveCase{"detailed", std::string("ZEMAPCSDETAILED"), false, true},
        ActiveCase{"both", std::string("ZEMAPCS,ZEMAPCSDETAILED"), true, true},
        ActiveCase{"all", std::string("all"), true, true},
        ActiveCase{"unknown", std::string("OTHER"), false, false},
        ActiveCase{"unknown_and_basic", std::string("OTHER,ZEMAPCS"), true, false},
        ActiveCase{"prefix_only", std::string("ZEMAPCSDETAIL"), false, false},
        ActiveCase{"blanks_around", std::string(" ZEMAPCS , ZEMAPCSDETAILED "), true, true}),
    [](const ::testing::TestParamInfo<ActiveCase>& info) { return std::string(info.param.name); });

// ---- KORTRACE_OUTPUT ----------------------------------------------------------

TEST_F(TraceFacilityTest, OutputFileIsAppendedToByBothChannels) {
  const std::string file = path("trace.log");
  writeFile(file, "earlier\n");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  for (int round = 0; round < 2; ++round) {
    const Outcome outcome = run({"emit:B:2:one", "emit:D:2:two", "emit:B:0:open ", "putln:B:end"});
    ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, "") << "nothing goes to the destination";
    EXPECT_EQ(outcome.err, "");
  }
  const std::string lines = "ZEMAPCS:one\nZEMAPCSDETAILED:two\nZEMAPCS:open end\n";
  EXPECT_EQ(readWholeFile(file), "earlier\n" + lines + lines);
}

struct BadOutputCase {
  const char* name;
  const char* relativePath;  // below the test's directory
  const char* reason;        // strerror of the open's error
};

std::ostream& operator<<(std::ostream& out, const BadOutputCase& c) { return out << c.name; }

class BadOutputTest : public TraceFacilityTest,
                      public ::testing::WithParamInterface<BadOutputCase> {};

TEST_P(BadOutputTest, WarnsOnceWithTheReasonAndWritesToTheDestination) {
  ASSERT_EQ(::mkdir(path("directory").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);  // nobody reads it
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = path(GetParam().relativePath);
  const Outcome outcome = run({"emit:B:2:one", "emit:D:2:two", "lines:D:2"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.out, "ZEMAPCS:one\nZEMAPCSDETAILED:two\nline 0\nline 1\n");
  EXPECT_EQ(outcome.err, "KORTRACE_OUTPUT: cannot open " + path(GetParam().relativePath) + ": " +
                             GetParam().reason + "; writing to standard output instead\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadOutputTest,
    ::testing::Values(BadOutputCase{"missing_folder", "missing/trace.log", "No such file or directory"},
                      BadOutputCase{"a_directory", "directory", "Is a directory"},
                      BadOutputCase{"fifo_without_reader", "fifo", "No such device or address"}),
    [](const ::testing::TestParamInfo<BadOutputCase>& info) {
      return std::string(info.param.name);
    });

// A FIFO whose reader has stopped reading: the host waits for it once, then
// its lines are dropped and counted without waiting.
TEST_F(TraceFacilityTest, AFifoWhoseReaderStoppedCostsTheHostOneWaitThenDropsAndCounts) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
  ASSERT_GE(reader, 0);
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = fifo;
  // 2,000 lines of 1,000 bytes: far beyond what the FIFO holds. Waiting
  // 100 ms for each line that does not fit would take minutes.
  const Outcome outcome = run({"alarm:20", "biglines:B:2000:1000", "dropped"});
  ::close(reader);
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  const std::vector<std::string> err = splitLines(outcome.err);
  ASSERT_EQ(err.size(), 3U) << outcome.err;
  EXPECT_EQ(err[0], "KORTrace: cannot write to " + fifo +
                        ": EAGAIN (took no data for 100 ms); its trace lines are dropped and counted");
  unsigned long long basic = 0;
  unsigned long long detailed = 0;
  ASSERT_EQ(std::sscanf(err[1].c_str(), "dropped basic=%llu detailed=%llu", &basic, &detailed), 2);
  EXPECT_EQ(basic, detailed);
  EXPECT_GT(basic, 1000U) << "the FIFO cannot have taken half of the lines";
  EXPECT_EQ(err[2], "KORTrace: " + std::to_string(basic) + " trace lines were dropped in all");
}

TEST_F(TraceFacilityTest, EmptyOutputVariableMeansTheDestination) {
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = "";
  const Outcome outcome = run({"emit:B:2:one", "emit:D:2:two"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.out, "ZEMAPCS:one\nZEMAPCSDETAILED:two\n");
  EXPECT_EQ(outcome.err, "");
}

// ---- Completed lines survive the process ------------------------------------

TEST_F(TraceFacilityTest, KilledRightAfterWritingKeepsEveryCompletedLine) {
  const std::string file = path("trace.log");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  const Outcome outcome = runAndKill({"lines:D:1000", "emit:B:2:last", "put:D:still open"});
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    expected += "line " + std::to_string(i) + "\n";
  }
  expected += "ZEMAPCS:last\n";
  EXPECT_EQ(readWholeFile(file), expected);
}

TEST_F(TraceFacilityTest, LineLeftOpenAtExitIsWrittenAtUnload) {
  env_["KORTRACE_ACTIVE"] = "all";
  const Outcome outcome =
      run({"emit:B:1:basic open", "emit:D:2:whole", "put:D:detailed ", "put:D:open"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  std::vector<std::string> lines = splitLines(outcome.out);
  ASSERT_EQ(lines.size(), 3U) << outcome.out;
  EXPECT_EQ(lines[0], "ZEMAPCSDETAILED:whole");
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines[1], "ZEMAPCS:basic open");
  EXPECT_EQ(lines[2], "detailed open");
}

TEST_F(TraceFacilityTest, ThreadsThatEndWithALineOpenDoNotLendItToOthers) {
  // The second thread may well get the first one's thread id: the line the
  // first left open stays its own, and is written at unload.
  env_["KORTRACE_ACTIVE"] = "all";
  const Outcome outcome = run({"threadput:D:dead-open", "threadputln:D:new-line"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.out, "new-line\ndead-open\n");
}

TEST_F(TraceFacilityTest, ChildrenForkedWhileAThreadWritesTraceAndLeaveTheParentsLineAlone) {
  const std::string file = path("trace.log");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  leakCheckInChildren(false);  // the children are checked for what they write
  constexpr int kChildren = 20;
  const Outcome outcome = run({"forkwhilewriting:" + std::to_string(kChildren)});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.err.find("hung"), std::string::npos) << outcome.err;
  std::map<std::string, int> seen;
  for (const std::string& line : splitLines(readWholeFile(file))) {
    if (line.rfind("writer ", 0) != 0) {
      ++seen[line];
    }
  }
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_EQ(seen["child " + std::to_string(i)], 1) << "child " << i;
  }
  EXPECT_EQ(seen["PARENT-OPEN-END"], 1);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChildren) + 1) << "lines the children repeated";
}

class ForkWhileBlockedTest : public TraceFacilityTest,
                             public ::testing::WithParamInterface<const char*> {};

// A line of a channel, or the lines of a tracker call (made under the
// tracker's lock): a whole report, a probe, Init.
TEST_P(ForkWhileBlockedTest, ForkNeverWaitsForAWriteThatBlocks) {
  env_["KORTRACE_ACTIVE"] = "all";
  leakCheckInChildren(false);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // read by nobody, open to the end
  const pid_t pid = startProgram(kDriver, {std::string("forkwhileblocked:") + GetParam()}, ends[1]);
  ASSERT_GT(pid, 0);
  const int status = zema::testing::waitForChild(pid);
  ::close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exitDescription(status);
  EXPECT_EQ(readWholeFile(path("stderr")), "forked\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, ForkWhileBlockedTest,
                         ::testing::Values("line", "report", "probe", "init"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST_F(TraceFacilityTest, AThreadStillWritingWhileTheProcessExitsDoesNoHarm) {
  const std::string file = path("trace.log");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";  // stamps on: two writes a line
  const Outcome outcome = run({"exitwhilewriting", "lines:D:100"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  for (const std::string& line : splitLines(readWholeFile(file))) {
    // "HH:MM:SS," then the framed line, or a plain line of the "lines" step;
    // a stamp alone is the writer's line that unload found open and ended.
    const bool stamped = line.size() >= 9 && line[8] == ',';
    const std::string framed = stamped ? line.substr(9) : "";
    const bool known = (stamped && framed.empty()) || framed == "ZEMAPCS:late basic line" ||
                       framed == "ZEMAPCSDETAILED:late detailed line" || line.rfind("line ", 0) == 0;
    ASSERT_TRUE(known) << "torn or foreign line: " << line;
  }
}

// A report whose write blocks on a full pipe for longer than unload waits for
// it: the process's exit goes on past the module's objects, and only then is
// the pipe drained, so the rest of the write runs after unload. It must find
// what it writes from still there (under AddressSanitizer a freed output is
// an error that fails the child) and its line reaches the pipe whole.
TEST_F(TraceFacilityTest, AReportBlockedInItsWriteThroughTheExitEndsUnharmed) {
  env_["KORTRACE_ACTIVE"] = "all";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  int reached[2];
  ASSERT_EQ(::pipe2(reached, O_CLOEXEC), 0);
  const pid_t pid = startProgram(ZEMA_EXIT_WHILE_BLOCKED, {ZEMA_LIBRARY}, out[1], reached[1]);
  ::close(reached[1]);
  ASSERT_GT(pid, 0);
  pollfd exitReached{reached[0], POLLIN, 0};
  const bool reachedExit = ::poll(&exitReached, 1, 10000) == 1;  // the child's alarm is 10 s
  ::close(reached[0]);
  std::string drained;
  char buffer[65536];
  for (ssize_t n = 0; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    drained.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const int status = zema::testing::waitForChild(pid);
  const std::string err = readWholeFile(path("stderr"));
  EXPECT_TRUE(reachedExit) << "the child never reached its exit handler";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exitDescription(status) << "\n"
                                                             << err.substr(0, 4000);
  const std::size_t line = drained.rfind('\n', drained.size() - 2);
  ASSERT_NE(line, std::string::npos);
  const std::string last = drained.substr(line + 1);
  EXPECT_NE(last.find(",Abs:,"), std::string::npos) << last;
  EXPECT_NE(last.find(",Writer:Late,blocked through the exit,"), std::string::npos) << last;
  EXPECT_EQ(last.back(), '\n') << last;
}

TEST_F(TraceFacilityTest, ANonBlockingStandardOutputStillGetsWholeLines) {
  env_["KORTRACE_ACTIVE"] = "all";
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The host's descriptor is non-blocking; lines far larger than the pipe.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  constexpr int kLines = 200;
  constexpr std::size_t kBytes = 30000;
  const pid_t pid = startProgram(
      kDriver, {"biglines:B:" + std::to_string(kLines) + ":" + std::to_string(kBytes)}, ends[1]);
  ASSERT_GT(pid, 0);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ASSERT_GT(n, 0) << std::strerror(errno);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  const int status = zema::testing::waitForChild(pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exitDescription(status);
  const std::vector<std::string> lines = splitLines(out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (const std::string& line : lines) {
    ASSERT_EQ(line, std::string(kBytes, 'x'));
  }
}

// The open line's text, as the driver's "chunks" step writes it.
std::string chunkText(int count, std::size_t bytes) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    text.append(bytes, static_cast<char>('a' + k % 26));
  }
  return text;
}

std::string withoutNewlines(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

struct LongLineCase {
  const char* name;
  int pieces;
  std::size_t bytes;
};

std::ostream& operator<<(std::ostream& out, const LongLineCase& c) { return out << c.name; }

class LongOpenLineTest : public TraceFacilityTest,
                         public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongOpenLineTest, IsWrittenWithoutLoss) {
  const LongLineCase& c = GetParam();
  const std::string step =
      "chunks:D:" + std::to_string(c.pieces) + ":" + std::to_string(c.bytes);
  const Outcome outcome = run({step, "putln:D:END"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), '\n');
  EXPECT_EQ(withoutNewlines(outcome.out), chunkText(c.pieces, c.bytes) + "END");
}

TEST_P(LongOpenLineTest, HoldsNoMoreThanTheBoundUnwritten) {
  const LongLineCase& c = GetParam();
  const std::string file = path("trace.log");
  env_["KORTRACE_OUTPUT"] = file;
  const std::string step =
      "chunks:D:" + std::to_string(c.pieces) + ":" + std::to_string(c.bytes);
  runAndKill({step});
  const std::string all = chunkText(c.pieces, c.bytes);
  const std::string written = withoutNewlines(readWholeFile(file));
  EXPECT_EQ(written, all.substr(0, written.size())) << "written out of order or altered";
  EXPECT_GE(written.size() + KORTrace::kMaxOpenLineBytes, all.size())
      << "the open line held more than " << KORTrace::kMaxOpenLineBytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongOpenLineTest,
    ::testing::Values(LongLineCase{"many_pieces", 300, 1000},
                      LongLineCase{"pieces_of_the_bound", 3, KORTrace::kMaxOpenLineBytes},
                      LongLineCase{"one_piece_beyond_the_bound", 1,
                                   3 * KORTrace::kMaxOpenLineBytes + 17}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) {
      return std::string(info.param.name);
    });

// The bound itself: an open line may hold exactly kMaxOpenLineBytes, and
// the line it ends is then one line; one byte more and the open text goes
// out as a line of its own. The line ends are compared, not stripped.
struct BoundCase {
  const char* name;
  int pieces;
  std::size_t bytes;
  std::string expected;  // all of standard output
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c) { return out << c.name; }

class OpenLineBoundTest : public TraceFacilityTest,
                          public ::testing::WithParamInterface<BoundCase> {};

TEST_P(OpenLineBoundTest, KeepsALineOfExactlyTheBoundOpen) {
  const BoundCase& c = GetParam();
  const std::string step =
      "chunks:D:" + std::to_string(c.pieces) + ":" + std::to_string(c.bytes);
  const Outcome outcome = run({step, "putln:D:END"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  ASSERT_EQ(outcome.out.size(), c.expected.size());
  EXPECT_TRUE(outcome.out == c.expected)
      << "lines of " << [&] {
           std::string sizes;
           for (const std::string& line : splitLines(outcome.out)) {
             sizes += std::to_string(line.size()) + " ";
           }
           return sizes;
         }() << "bytes";
}

constexpr std::size_t kBound = KORTrace::kMaxOpenLineBytes;

INSTANTIATE_TEST_SUITE_P(
    Sizes, OpenLineBoundTest,
    ::testing::Values(
        BoundCase{"one_piece_of_the_bound", 1, kBound, chunkText(1, kBound) + "END\n"},
        BoundCase{"two_pieces_making_the_bound", 2, kBound / 2,
                  chunkText(2, kBound / 2) + "END\n"},
        BoundCase{"one_byte_beyond_the_bound", 1, kBound + 1,
                  chunkText(1, kBound + 1) + "\nEND\n"},
        BoundCase{"one_byte_under_the_bound", 1, kBound - 1,
                  chunkText(1, kBound - 1) + "END\n"}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// ---- A failing destination never stops the host, and says so once ----------------

struct FailingCase {
  const char* name;
  Stdout stdoutTo;
  std::vector<std::string> before;  // steps ahead of the writes
  const char* error;                // as the failure line names it
};

std::ostream& operator<<(std::ostream& out, const FailingCase& c) { return out << c.name; }

class FailingDestinationTest : public TraceFacilityTest,
                               public ::testing::WithParamInterface<FailingCase> {};

// 200 + 1 + 1 + 4 x 100 lines, every one of them dropped.
TEST_P(FailingDestinationTest, HostRunsOnAndTheDroppedLinesAreCountedAndSaidOnce) {
  const FailingCase& c = GetParam();
  env_["KORTRACE_ACTIVE"] = "all";
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";
  std::vector<std::string> steps = c.before;
  for (const char* step : {"lines:B:200", "emit:D:2:record", "emit:B:0:open", "putln:B:end",
                           "threads:4:100", "signals", "dropped", "done"}) {
    steps.emplace_back(step);
  }
  const Outcome outcome = run(steps, c.stdoutTo);
  EXPECT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.err, std::string("KORTrace: cannot write to STDOUT: ") + c.error +
                             "; its trace lines are dropped and counted\n"
                             "SIGPIPE handler=default blocked=0 pending=0\n"
                             "dropped basic=602 detailed=602\n"
                             "done\n"
                             "KORTrace: 602 trace lines were dropped in all\n");
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, FailingDestinationTest,
    ::testing::Values(
        FailingCase{"pipe_without_reader", Stdout::BrokenPipe, {}, "EPIPE (broken pipe)"},
        FailingCase{"full_device", Stdout::Full, {}, "ENOSPC (no space left on device)"},
        FailingCase{"closed_stdout", Stdout::File, {"closestdout"},
                    "EBADF (bad file descriptor)"}),
    [](const ::testing::TestParamInfo<FailingCase>& info) {
      return std::string(info.param.name);
    });

// A trace file that reaches the process's file-size limit: a write past it
// would raise SIGXFSZ, whose default kills the host, and the kernel would
// write the part of a line that fits. Lines that do not fit are dropped and
// counted instead, and the file ends in a whole line.
TEST_F(TraceFacilityTest, AFileAtTheFileSizeLimitKeepsWholeLinesAndTheHostRunsOn) {
  const std::string file = path("trace.log");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  // 200 lines of 1,000 bytes against a limit of 100 KiB: 102 lines fit.
  const Outcome outcome = run({"filesizelimit:102400", "biglines:B:200:999", "sizesignal",
                               "dropped", "done"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  const std::vector<std::string> lines = splitLines(readWholeFile(file));
  ASSERT_EQ(lines.size(), 102U);
  for (const std::string& line : lines) {
    ASSERT_EQ(line, std::string(999, 'x'));
  }
  EXPECT_EQ(outcome.err, "KORTrace: cannot write to " + file +
                             ": EFBIG (file too large); its trace lines are dropped and counted\n"
                             "SIGXFSZ handler=default blocked=0 pending=0\n"
                             "dropped basic=98 detailed=98\n"
                             "done\n"
                             "KORTrace: 98 trace lines were dropped in all\n");
}

TEST_F(TraceFacilityTest, AHealthyDestinationDropsNothingAndSaysNothing) {
  env_["KORTRACE_ACTIVE"] = "all";
  const Outcome outcome = run({"lines:B:3", "dropped"});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  EXPECT_EQ(outcome.out, "line 0\nline 1\nline 2\n");
  EXPECT_EQ(outcome.err, "dropped basic=0 detailed=0\n");
}

// ---- Load and unload, again and again ---------------------------------------------

// Each cycle loads the module with dlopen, writes with both channels (Init, a
// report, a line left open) and unloads it with dlclose. Under
// AddressSanitizer its own heap count grows with every module it has seen,
// so there the leak check says what the cycles left unreferenced; without
// it, the heap in use stays flat.
TEST_F(TraceFacilityTest, LoadAndUnloadCyclesLeaveNothingBehind) {
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = "/dev/null";
#if defined(__SANITIZE_ADDRESS__)
  leakCheckInChildren(true);
  constexpr long long kMaxBytesPerCycle = 4096;  // the sanitizer's own records of each load
#else
  constexpr long long kMaxBytesPerCycle = 16;
#endif
  const int outFd = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(outFd, 0);
  const pid_t pid = startProgram(ZEMA_DLOPEN_CYCLES, {ZEMA_LIBRARY, "20", "300"}, outFd);
  ASSERT_GT(pid, 0);
  const int status = zema::testing::waitForChild(pid);
  const std::string err = readWholeFile(path("stderr"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exitDescription(status) << "\n"
                                                             << err.substr(0, 4000);
  long long perCycle = 0;
  const std::string out = readWholeFile(path("stdout"));
  ASSERT_EQ(std::sscanf(out.c_str(), "bytes per cycle %lld", &perCycle), 1) << out;
  EXPECT_LE(perCycle, kMaxBytesPerCycle);
}

// ---- Threads -------------------------------------------------------------------

// Both channels into one file: even threads write to the basic channel, odd
// ones to the detailed channel.
TEST_F(TraceFacilityTest, EightThreadsGiveWholeLinesThatNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 10000;
  const std::string file = path("trace.log");
  env_["KORTRACE_ACTIVE"] = "all";
  env_["KORTRACE_OUTPUT"] = file;
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";  // stamps on: two writes per line
  const Outcome outcome =
      run({"threads:" + std::to_string(kThreads) + ":" + std::to_string(kLinesEach)});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;

  const std::string text = readWholeFile(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = splitLines(text);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  std::vector<int> next(kThreads, 0);
  std::size_t bad = 0;
  for (const std::string& line : lines) {
    // "HH:MM:SS,<prefix>t<t> n<i> " and 100 of the thread's letter.
    const bool stamped = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ',';
    const std::size_t colon = line.find(':', 9);
    int thread = -1;
    int index = -1;
    if (stamped && colon != std::string::npos &&
        std::sscanf(line.c_str() + colon + 1, "t%d n%d ", &thread, &index) == 2 &&
        thread >= 0 && thread < kThreads && index == next[thread] &&
        line == line.substr(0, 9) + (thread % 2 == 0 ? "ZEMAPCS:" : "ZEMAPCSDETAILED:") + "t" +
                    std::to_string(thread) + " n" + std::to_string(index) + " " +
                    std::string(100, static_cast<char>('a' + thread))) {
      ++next[thread];
      continue;
    }
    if (++bad <= 5) {
      ADD_FAILURE() << "torn or out-of-order line: " << line.substr(0, 200);
    }
  }
  EXPECT_EQ(bad, 0U);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(next[t], kLinesEach) << "thread " << t;
  }
}

// One stamped basic-channel piece "<HH:MM:SS,>ZEMAPCS:<letter><thread>_" at
// the head of `line`, taken off it; the thread, or -1 when the head is not one.
int takeStampedPiece(std::string_view& line, char letter) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  constexpr std::string_view kPrefix = "ZEMAPCS:";
  if (line.size() < 9 || !digit(line[0]) || !digit(line[1]) || line[2] != ':' ||
      !digit(line[3]) || !digit(line[4]) || line[5] != ':' || !digit(line[6]) ||
      !digit(line[7]) || line[8] != ',' || line.substr(9, kPrefix.size()) != kPrefix ||
      line.size() < 9 + kPrefix.size() + 3 || line[9 + kPrefix.size()] != letter) {
    return -1;
  }
  std::size_t at = 9 + kPrefix.size() + 1;
  int thread = 0;
  const std::size_t first = at;
  while (at < line.size() && digit(line[at]) && at - first < 3) {
    thread = thread * 10 + (line[at++] - '0');
  }
  if (at == first || at >= line.size() || line[at] != '_') {
    return -1;
  }
  line.remove_prefix(at + 1);
  return thread;
}

// More threads than open-line slots, each leaving a line open and ending it
// with a whole line, so that slots are taken from threads and reused all the
// time. Every line is a thread's open piece, its whole line, or the two
// together, each with its stamp: no stray bytes, no other thread's text.
TEST_F(TraceFacilityTest, MoreThreadsThanOpenLineSlotsKeepEveryLineTheirOwn) {
  constexpr int kThreads = 80;
  constexpr int kLoops = 1000;
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";
  const Outcome outcome =
      run({"openthenwhole:" + std::to_string(kThreads) + ":" + std::to_string(kLoops)});
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n"
                                       << outcome.err.substr(0, 4000);
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.back(), '\n');
  std::vector<int> opens(kThreads, 0);
  std::vector<int> wholes(kThreads, 0);
  std::size_t bad = 0;
  for (const std::string& text : splitLines(outcome.out)) {
    std::string_view line = text;
    const int open = takeStampedPiece(line, 'A');
    const int whole = takeStampedPiece(line, 'B');
    const bool fine = line.empty() && (open >= 0 || whole >= 0) && open < kThreads &&
                      whole < kThreads && (open < 0 || whole < 0 || open == whole);
    if (!fine) {
      if (++bad <= 5) {
        ADD_FAILURE() << "stray or mixed line: " << ::testing::PrintToString(text.substr(0, 200));
      }
      continue;
    }
    opens[static_cast<std::size_t>(std::max(open, 0))] += open >= 0 ? 1 : 0;
    wholes[static_cast<std::size_t>(std::max(whole, 0))] += whole >= 0 ? 1 : 0;
  }
  EXPECT_EQ(bad, 0U);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(opens[static_cast<std::size_t>(t)], kLoops) << "thread " << t;
    EXPECT_EQ(wholes[static_cast<std::size_t>(t)], kLoops) << "thread " << t;
  }
}


// ---- A stamped line: the same text as its stamp and line written apart -------

struct StampedLineCase {
  const char* name;
  std::vector<std::string> before;  // steps ahead of the stamped line
  std::vector<std::string> lines;   // expected, "<S>" for the stamp
};

std::ostream& operator<<(std::ostream& out, const StampedLineCase& c) { return out << c.name; }

// Every ended thread's open line keeps its slot: this many fill them all.
constexpr int kOpenLineSlots = 64;

std::vector<std::string> threadsHoldingEverySlot() {
  std::vector<std::string> steps;
  for (int i = 0; i < kOpenLineSlots; ++i) {
    steps.push_back("threadput:D:T" + std::to_string(i));
  }
  return steps;
}

std::vector<std::string> evictedThenTheRest() {
  std::vector<std::string> lines{"T0", "<S>ZEMAPCSDETAILED:REC"};
  for (int i = 1; i < kOpenLineSlots; ++i) {
    lines.push_back("T" + std::to_string(i));
  }
  return lines;
}

class StampedLineTest : public TraceFacilityTest,
                        public ::testing::WithParamInterface<StampedLineCase> {};

TEST_P(StampedLineTest, EndsTheThreadsLineAsTheStampAndTheLineWouldApart) {
  const StampedLineCase& c = GetParam();
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";
  std::vector<std::string> steps = c.before;
  steps.push_back("emit:D:2:REC");
  const Outcome outcome = run(steps);
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  const std::string stamps =
      std::regex_replace(outcome.out, std::regex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9],"), "<S>");
  EXPECT_EQ(splitLines(stamps), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StampedLineTest,
    ::testing::Values(
        StampedLineCase{"alone", {}, {"<S>ZEMAPCSDETAILED:REC"}},
        StampedLineCase{"after_an_open_line", {"put:D:OPEN"}, {"OPEN<S>ZEMAPCSDETAILED:REC"}},
        // The stamp would take the open line beyond its bound: the open line
        // goes out first, on its own, and the stamp with its line.
        StampedLineCase{"after_an_open_line_at_its_bound",
                        {"chunks:D:1:" + std::to_string(KORTrace::kMaxOpenLineBytes - 4)},
                        {std::string(KORTrace::kMaxOpenLineBytes - 4, 'a'),
                         "<S>ZEMAPCSDETAILED:REC"}},
        // With every slot held, the stamp takes the longest-held one, whose
        // line goes out first.
        StampedLineCase{"with_every_slot_held", threadsHoldingEverySlot(), evictedThenTheRest()}),
    [](const ::testing::TestParamInfo<StampedLineCase>& info) {
      return std::string(info.param.name);
    });

// ---- A stamp near the open line's bound ---------------------------------------

struct StampBoundCase {
  const char* name;
  const char* precision;  // ZEMAPCS_TracesTimePrecision
  std::size_t stampBytes;  // "HH:MM:SS," and the digits after the seconds
  long overBound;          // what the open line, the stamp and its text pass the bound by
  int level;               // of the stamped line after the open one
};

std::ostream& operator<<(std::ostream& out, const StampBoundCase& c) { return out << c.name; }

class StampNearTheBoundTest : public TraceFacilityTest,
                              public ::testing::WithParamInterface<StampBoundCase> {};

// A stamped open line of many 'x', then a stamped "REC" (at level 2, or at
// level 0 and ended by "|"). Up to the bound the two make one line; beyond
// it the open line ends first, and "REC" keeps its stamp at its head.
TEST_P(StampNearTheBoundTest, EndsTheOpenLineBeforeTheStampThatWouldPassIt) {
  const StampBoundCase& c = GetParam();
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["ZEMAPCS_TracesTimePrecision"] = c.precision;
  env_["KORTRACE_ACTIVE"] = "all";
  const std::string prefix = "ZEMAPCSDETAILED:";
  const std::string rec = c.level > 1 ? "REC" : "REC|";
  const std::size_t framing = 2 * (c.stampBytes + prefix.size()) + 3;
  const std::size_t xs = static_cast<std::size_t>(
      static_cast<long>(KORTrace::kMaxOpenLineBytes - framing) + c.overBound);
  std::vector<std::string> steps{"emit:D:0:" + std::string(xs, 'x'),
                                 "emit:D:" + std::to_string(c.level) + ":REC"};
  if (c.level <= 1) {
    steps.emplace_back("putln:D:|");
  }
  const Outcome outcome = run(steps);
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  const std::string stamps = std::regex_replace(
      outcome.out, std::regex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9](\\.[0-9]{6})?,"), "<S>");
  const std::string open = "<S>" + prefix + std::string(xs, 'x');
  const std::vector<std::string> expected =
      c.overBound > 0 ? std::vector<std::string>{open, "<S>" + prefix + rec}
                      : std::vector<std::string>{open + "<S>" + prefix + rec};
  const std::vector<std::string> lines = splitLines(stamps);
  ASSERT_EQ(lines.size(), expected.size()) << stamps.substr(stamps.size() - 100);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == expected[i]) << "line " << i << " ends "
                                         << lines[i].substr(lines[i].size() - 60) << ", not "
                                         << expected[i].substr(expected[i].size() - 60);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, StampNearTheBoundTest,
    ::testing::Values(StampBoundCase{"seconds_8_below", "", 9, -8, 2},
                      StampBoundCase{"seconds_1_below", "", 9, -1, 2},
                      StampBoundCase{"seconds_at", "", 9, 0, 2},
                      StampBoundCase{"seconds_1_over", "", 9, 1, 2},
                      StampBoundCase{"seconds_8_over", "", 9, 8, 2},
                      StampBoundCase{"us_8_below", "us", 16, -8, 2},
                      StampBoundCase{"us_1_below", "us", 16, -1, 2},
                      StampBoundCase{"us_at", "us", 16, 0, 2},
                      StampBoundCase{"us_1_over", "us", 16, 1, 2},
                      StampBoundCase{"us_8_over", "us", 16, 8, 2},
                      StampBoundCase{"seconds_1_below_left_open", "", 9, -1, 0},
                      StampBoundCase{"seconds_1_over_left_open", "", 9, 1, 0},
                      StampBoundCase{"us_at_left_open", "us", 16, 0, 0},
                      StampBoundCase{"us_1_over_left_open", "us", 16, 1, 0},
                      // Beyond the bound by the stamp alone, up to an open
                      // line of the bound itself.
                      StampBoundCase{"seconds_stamp_alone_passes", "", 9, 20, 2},
                      StampBoundCase{"seconds_stamp_alone_passes_by_2", "", 9, 22, 2},
                      StampBoundCase{"seconds_open_line_at_the_bound", "", 9, 28, 2},
                      StampBoundCase{"seconds_stamp_alone_passes_left_open", "", 9, 22, 0},
                      StampBoundCase{"us_stamp_alone_passes", "us", 16, 20, 2},
                      StampBoundCase{"us_open_line_at_the_bound", "us", 16, 35, 2},
                      StampBoundCase{"us_open_line_at_the_bound_left_open", "us", 16, 35, 0}),
    [](const ::testing::TestParamInfo<StampBoundCase>& info) {
      return std::string(info.param.name);
    });

// An open piece beyond the bound on its own goes out at once, whole, with its
// stamp at its head; an open line ahead of it ends first. Nothing is lost,
// and the next line is stamped as well.
struct BigPieceCase {
  const char* name;
  std::vector<std::string> before;    // steps ahead of the big piece
  std::vector<std::string> lines;     // expected ahead of the big piece's line
};

std::ostream& operator<<(std::ostream& out, const BigPieceCase& c) { return out << c.name; }

class StampedBigPieceTest : public TraceFacilityTest,
                            public ::testing::WithParamInterface<BigPieceCase> {};

TEST_P(StampedBigPieceTest, KeepsItsStampAtItsHead) {
  const BigPieceCase& c = GetParam();
  env_.erase("ZEMAPCS_DeactivateTracesTime");
  env_["KORTRACE_ACTIVE"] = "all";
  const std::string big(70000, 'x');
  std::vector<std::string> steps = c.before;
  steps.push_back("emit:D:0:" + big);
  steps.emplace_back("emit:D:2:REC");
  const Outcome outcome = run(steps);
  ASSERT_TRUE(outcome.exitedCleanly()) << exitDescription(outcome.status) << "\n" << outcome.err;
  const std::string stamps =
      std::regex_replace(outcome.out, std::regex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9],"), "<S>");
  std::vector<std::string> expected = c.lines;
  expected.push_back("<S>ZEMAPCSDETAILED:" + big);
  expected.emplace_back("<S>ZEMAPCSDETAILED:REC");
  const std::vector<std::string> lines = splitLines(stamps);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == expected[i]) << "line " << i << " starts " << lines[i].substr(0, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, StampedBigPieceTest,
    ::testing::Values(BigPieceCase{"alone", {}, {}},
                      BigPieceCase{"after_an_open_line", {"emit:D:0:OPEN"},
                                   {"<S>ZEMAPCSDETAILED:OPEN"}}),
    [](const ::testing::TestParamInfo<BigPieceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
