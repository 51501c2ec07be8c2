// The tracker's tests in one process: a fixture that puts the module-wide
// state back to that of a freshly loaded module (stamps off, both channels on),
// the capture of both channels, the fake status calls with typical figures,
// and helpers to read records field by field.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/TrackerState.h"
#include "support/FakeStatus.h"
#include "support/StatusOverride.h"
#include "support/TraceCapture.h"

namespace zema::testing {

inline constexpr const char* kBasic = "ZEMAPCS";
inline constexpr const char* kDetailed = "ZEMAPCSDETAILED";
inline constexpr std::uint64_t kStartSeconds = 13'354'099'960ULL;  // 2024-03-05 08:12:40 UTC
inline constexpr std::uint64_t kMB = 1ULL << 20;

// The fields of a record, split at every ",".
inline std::vector<std::string> splitFields(const std::string& record) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma = record.find(','); comma != std::string::npos;
       comma = record.find(',', start)) {
    fields.push_back(record.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(record.substr(start));
  return fields;
}

// The lines of a file of the test fixtures folder (ZEMA_TEST_FIXTURES).
inline std::vector<std::string> fixtureLines(const std::string& name) {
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

// A line without its channel prefix ("ZEMAPCS:" or "ZEMAPCSDETAILED:").
inline std::string withoutPrefix(const std::string& line, const std::string& channel) {
  const std::string prefix = channel + ":";
  EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  return line.substr(prefix.size());
}

// Counts the calls of GetPerformanceInfo, which only a sample makes (the
// probe and Init never ask for it), on top of the fake table.
class SampleCounter : public StatusOverride<SampleCounter> {
 public:
  SampleCounter() {
    table().GetPerformanceInfo = &countingPerformanceInfo;
    install();
  }

  int samples() const { return count_; }

 private:
  static BOOL WINAPI countingPerformanceInfo(PPERFORMANCE_INFORMATION information, DWORD size) {
    ++current().count_;
    return current().base().GetPerformanceInfo(information, size);
  }

  int count_ = 0;
};

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLimitEnv_ = _UserLoadLimitEnv;
    savedProcess_ = _ProcessHandle;
    TracesTimeState.store(1);  // stamps off: lines compare exactly
    resetModule();
    BasicTracePCS.SetActive(true);
    DetailedTracePCS.SetActive(true);
    fake_.setTypicalFigures();
  }

  void TearDown() override {
    BasicTracePCS.SetActive(false);
    DetailedTracePCS.SetActive(false);
    resetModule();
    _UserLoadLimitEnv = savedLimitEnv_;
    _ProcessHandle = savedProcess_;
  }

  // The state of a module just loaded.
  static void resetModule() {
    TrackerAccess::clearTrackerState();
    TrackerAccess::referenceIndexText() = KORUnicodeString();
    TrackerAccess::startProcessTimeText() = KORUnicodeString();
    _InitDone = false;
    _UserLoadLimit = 100.0;
  }

  // The process start of the fake figures, as Init records it.
  static void setKnownStart() {
    TrackerAccess::startProcessTime() = kStartSeconds;
    TrackerAccess::startProcessTimeText() = "2024-03-05 08:12:40";
  }

  std::vector<std::string> basicLines() const { return capture_.lines(kBasic); }
  std::vector<std::string> detailedLines() const { return capture_.lines(kDetailed); }

  // The records of the detailed channel without the prefix, split into fields.
  std::vector<std::vector<std::string>> records() const {
    std::vector<std::vector<std::string>> result;
    for (const std::string& line : detailedLines()) {
      result.push_back(splitFields(withoutPrefix(line, kDetailed)));
    }
    return result;
  }

  FakeStatus fake_;
  TraceCapture capture_;

 private:
  const char* savedLimitEnv_ = nullptr;
  HANDLE savedProcess_ = nullptr;
};

}  // namespace zema::testing
