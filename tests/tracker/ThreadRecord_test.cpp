// The thread record: off by default (the output is then the same, byte for
// byte, as it always was); on, a tenth record after every report's nine and
// four header records after Init's 37, with the figures of the counter seam.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

// Every write of both channels, one line each: channel, "L" (whole line) or
// "P" (left open) with the level, then the text.
std::vector<std::string> writeLines(const TraceCapture& capture) {
  std::vector<std::string> lines;
  for (const CapturedWrite& write : capture.writes()) {
    lines.push_back(write.channel + "|" + (write.endsLine ? "L" : "P") +
                    std::to_string(write.level) + "|" + write.text);
  }
  return lines;
}

// A sequence of every operation, at levels 2 and 0, with a second sample.
void runEveryOperation(FakeStatus& fake) {
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_Neutral, "a,b");
  fake.userTime += 3 * kFileTimeUnitsPerSecond;
  fake.memory.WorkingSetSize += 7 * kMB;
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Viewer", "Load", PCSMark_In, "model");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Viewer", "Load", PCSMark_Out, "model");
  ZemalinkPCSTracker::PCSTop_ResetReference(0, "Viewer", "Open", PCSMark_Out, "");
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "Viewer", "Open", PCSMark_Neutral, "probe");
}

using DefaultOutputTest = TrackerTest;

std::vector<std::string> fixtureLines(const std::string& name) {
  const char* folder = std::getenv("ZEMA_TEST_FIXTURES");
  EXPECT_NE(folder, nullptr) << "ZEMA_TEST_FIXTURES is not set";
  std::ifstream in(std::string(folder != nullptr ? folder : ".") + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The fixture was written by the library before the thread record existed.
TEST_F(DefaultOutputTest, IsTheSameWriteForWriteAsBeforeTheThreadRecord) {
  runEveryOperation(fake_);
  EXPECT_EQ(writeLines(capture_), fixtureLines("default_sequence.txt"));
}

}  // namespace
}  // namespace zema::testing
