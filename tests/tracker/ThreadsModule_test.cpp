// Fork and exit while other threads report, in child processes: the threads
// driver runs on the real shared module with stamps on, and the test reads
// what it wrote. Linux only.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

using zema::testing::DriverRun;
using zema::testing::runDriver;
using zema::testing::splitLines;

constexpr const char* kDriver = ZEMA_THREADS_DRIVER;
constexpr int kTimeoutMs = 20'000;
constexpr std::size_t kGroups = 9;

const std::map<std::string, std::string> kStampsOn{};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM:SS," at the start of the line; the length of the stamp, or 0.
std::size_t stampLength(const std::string& line) {
  if (line.size() < 9 || !isDigit(line[0]) || !isDigit(line[1]) || line[2] != ':' ||
      !isDigit(line[3]) || !isDigit(line[4]) || line[5] != ':' || !isDigit(line[6]) ||
      !isDigit(line[7]) || line[8] != ',') {
    return 0;
  }
  return 9;
}

// Every line is a stamp followed by a prefixed text: no bare stamp, no line
// without its stamp, no byte outside printable ASCII.
void expectFramedLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::size_t stamp = stampLength(line);
    ASSERT_NE(stamp, 0U) << "a line without its stamp: " << line;
    const std::string text = line.substr(stamp);
    const bool prefixed = text.rfind("ZEMAPCS:", 0) == 0 || text.rfind("ZEMAPCSDETAILED:", 0) == 0;
    ASSERT_TRUE(prefixed) << "a stray stamp or a torn line: " << line;
    EXPECT_GT(text.size(), std::string("ZEMAPCSDETAILED::").size()) << line;
    const bool printable = std::all_of(line.begin(), line.end(),
                                       [](char c) { return c >= 0x20 && c <= 0x7E; });
    ASSERT_TRUE(printable) << "a foreign byte in: " << line;
  }
}

TEST(ThreadsModuleTest, AChildForkedWhileOtherThreadsReportCanReportItself) {
  constexpr int kChildren = 25;
  const DriverRun run =
      runDriver(kDriver, {"fork-while-reporting", std::to_string(kChildren)}, kStampsOn,
                kTimeoutMs);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(run.exitedCleanly()) << "a child hung or failed: " << run.err;
  const std::vector<std::string> lines = splitLines(run.out);
  expectFramedLines(lines);
  // Each child's own stamped line and its nine records.
  std::map<std::string, std::size_t> ownLines;
  std::map<std::string, std::size_t> records;
  const std::string ownLine = "ZEMAPCS:Child line ";
  const std::string ownRecord = ",Abs:,0,|,Child:Step,";
  for (const std::string& line : lines) {
    if (line.compare(9, ownLine.size(), ownLine) == 0) {
      ++ownLines[line.substr(9 + ownLine.size())];
    } else if (const std::size_t at = line.find(ownRecord); at != std::string::npos) {
      const std::size_t from = at + ownRecord.size();
      ++records[line.substr(from, line.find(',', from) - from)];
    }
  }
  for (int child = 0; child < kChildren; ++child) {
    const std::string information = "c" + std::to_string(child);
    EXPECT_EQ(ownLines[information], 1U) << information;
    EXPECT_EQ(records[information], kGroups) << information;
  }
}

TEST(ThreadsModuleTest, AThreadReportingWhileTheProcessExitsWritesNothingStray) {
  // A late call either completes before unload or does nothing: the
  // sanitizers catch a use of freed buffers, the lines catch stray stamps.
  for (int runIndex = 0; runIndex < 15; ++runIndex) {
    const DriverRun run = runDriver(kDriver, {"exit-while-reporting"}, kStampsOn, kTimeoutMs);
    ASSERT_TRUE(run.exitedCleanly()) << "run " << runIndex << ": " << run.err;
    expectFramedLines(splitLines(run.out));
    if (HasFatalFailure()) {
      return;
    }
  }
}

}  // namespace
