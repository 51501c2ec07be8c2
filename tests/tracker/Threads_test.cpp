// Tracker operations from many threads at once, while another thread
// switches both channels on and off: every record is whole and belongs to a
// whole report, reference numbers never go backwards, and the "Chn:" reports
// of all threads form one chain whose changes add up to the "Rel:" change.
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/sampling/Metrics.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

constexpr int kWorkers = 8;
constexpr int kOperationsPerWorker = 1000;
// On the system's counters each sample reads them for real; under Wine that
// is slow enough that fewer operations keep the test short.
#if defined(_WIN32)
constexpr int kSystemOperationsPerWorker = 250;
#else
constexpr int kSystemOperationsPerWorker = kOperationsPerWorker;
#endif

// Counter values that move with every call, from the fake's typical figures:
// each sample differs from the one before, so a lost or doubled change shows.
class MovingStatus {
 public:
  explicit MovingStatus(const StatusApi& base) : base_(base) {
    self() = this;
    table_ = base;
    table_.GetProcessMemoryInfo = &memoryInfo;
    table_.GetPerformanceInfo = &performanceInfo;
    table_.GetProcessTimes = &processTimes;
    table_.GetSystemTimeAsFileTime = &systemTime;
    setStatusApi(&table_);
  }
  ~MovingStatus() {
    setStatusApi(&base_);
    self() = nullptr;
  }
  MovingStatus(const MovingStatus&) = delete;
  MovingStatus& operator=(const MovingStatus&) = delete;

  // From now on every call gives the figures of the last one.
  void freeze() { frozen_.store(true); }

 private:
  static MovingStatus*& self() {
    static MovingStatus* current = nullptr;
    return current;
  }
  std::uint64_t next(std::atomic<std::uint64_t>& counter) {
    return frozen_.load() ? counter.load() : counter.fetch_add(1) + 1;
  }
  static BOOL WINAPI memoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    const BOOL result = self()->base_.GetProcessMemoryInfo(process, counters, size);
    const std::uint64_t n = self()->next(self()->memoryCalls_);
    auto* extended = reinterpret_cast<PROCESS_MEMORY_COUNTERS_EX*>(counters);
    extended->WorkingSetSize = (100 + n % 37) << 20;   // up and down
    extended->PageFaultCount = static_cast<DWORD>(1000 + 3 * n);
    extended->PrivateUsage = (80 + n * 5 % 23) << 20;
    return result;
  }
  static BOOL WINAPI performanceInfo(PPERFORMANCE_INFORMATION information, DWORD size) {
    const BOOL result = self()->base_.GetPerformanceInfo(information, size);
    const std::uint64_t n = self()->next(self()->performanceCalls_);
    information->CommitTotal = 2'000'000 + n * 11 % 997;
    information->HandleCount = static_cast<DWORD>(5000 + n % 13);
    return result;
  }
  static BOOL WINAPI processTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit,
                                 LPFILETIME kernel, LPFILETIME user) {
    const BOOL result = self()->base_.GetProcessTimes(process, creation, exit, kernel, user);
    const std::uint64_t n = self()->next(self()->timesCalls_);
    const std::uint64_t userUnits = n * 7'000'000;  // 0.7 s a call
    *user = packFileTime(userUnits);
    return result;
  }
  static void WINAPI systemTime(LPFILETIME now) {
    const std::uint64_t n = self()->next(self()->clockCalls_);
    const std::uint64_t units = FakeStatus::kStart20240305081240 + 95 * kFileTimeUnitsPerSecond +
                                n * 3'000'000;  // 0.3 s a call
    *now = packFileTime(units);
  }

  StatusApi base_;
  StatusApi table_{};
  std::atomic<bool> frozen_{false};
  std::atomic<std::uint64_t> memoryCalls_{0};
  std::atomic<std::uint64_t> performanceCalls_{0};
  std::atomic<std::uint64_t> timesCalls_{0};
  std::atomic<std::uint64_t> clockCalls_{0};
};

enum class Operation { Abs, ChnIn, ChnOut, Rel, Ref, Probe };

void runOperation(Operation operation, const char* className, const std::string& information) {
  const char* info = information.c_str();
  switch (operation) {
    case Operation::Abs:
      ZemalinkPCSTracker::PCSTop_AbsGen(2, className, "Step", PCSMark_Neutral, info);
      break;
    case Operation::ChnIn:
      ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, className, "Step", PCSMark_In, info);
      break;
    case Operation::ChnOut:
      ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, className, "Step", PCSMark_Out, info);
      break;
    case Operation::Rel:
      ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, className, "Step", PCSMark_Out, info);
      break;
    case Operation::Ref:
      ZemalinkPCSTracker::PCSTop_ResetReference(2, className, "Step", PCSMark_Neutral, info);
      break;
    case Operation::Probe:
      ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, className, "Step", PCSMark_Neutral, info);
      break;
  }
}

// 8 threads of mixed operations while another switches the channels. The
// channels' state follows the workers' progress, in phases of 10 operations:
// the detailed channel off, the basic channel off, both off, then three
// phases with both on. The workers never run more than 50 operations ahead
// of what the switcher has seen, so however the threads are scheduled the
// operations meet every state, and half of them both channels on.
void runWorkersWithSwitcher(int operationsPerWorker) {
  static const char* const kClassNames[kWorkers] = {"W0", "W1", "W2", "W3",
                                                     "W4", "W5", "W6", "W7"};
  constexpr int kOperationsPerPhase = 10;
  constexpr int kPhases = 6;
  constexpr int kMostAhead = 50;
  std::atomic<int> running{kWorkers};
  std::atomic<int> done{0};  // operations of all workers
  std::atomic<int> seen{0};  // what the switcher last switched for
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([worker, operationsPerWorker, &running, &done, &seen] {
      std::mt19937 random(static_cast<unsigned>(worker) + 1);
      // Mostly "Chn:" reports, the chain under test; a reference now and then.
      std::discrete_distribution<int> pick({2, 6, 6, 2, 1, 2});
      for (int i = 0; i < operationsPerWorker; ++i) {
        while (done.load() - seen.load() > kMostAhead) {
          std::this_thread::yield();
        }
        runOperation(static_cast<Operation>(pick(random)), kClassNames[worker],
                     "i" + std::to_string(worker) + "-" + std::to_string(i));
        done.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  std::thread switcher([&running, &done, &seen] {
    while (running.load() > 0) {
      const int operations = done.load();
      const int phase = operations / kOperationsPerPhase % kPhases;
      DetailedTracePCS.SetActive(phase != 0 && phase != 2);
      BasicTracePCS.SetActive(phase != 1 && phase != 2);
      seen.store(operations);
      std::this_thread::yield();
    }
  });
  for (std::thread& worker : workers) {
    worker.join();
  }
  switcher.join();
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
}

struct GroupShape {
  std::string label;
  std::size_t fieldCount = 0;  // the six lead fields and the group's columns
};

std::vector<GroupShape> groupShapes() {
  std::vector<GroupShape> shapes(kGroupCount + 1);
  for (int group = 1; group <= kGroupCount; ++group) {
    KORUnicodeString label;
    appendGroupLabel(label, group);
    shapes[static_cast<std::size_t>(group)].label = std::string(zema::TextAccess::view(label));
    shapes[static_cast<std::size_t>(group)].fieldCount = 6;
  }
  for (const MetricInfo& info : kMetrics) {
    if (info.group != 0) {
      GroupShape& shape = shapes[static_cast<std::size_t>(info.group)];
      shape.fieldCount = std::max(shape.fieldCount, 6 + static_cast<std::size_t>(info.column));
    }
  }
  return shapes;
}

bool onlyPrintableBytes(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

bool isDigits(const std::string& text, std::size_t from = 0) {
  return text.size() > from &&
         text.find_first_not_of("0123456789", from) == std::string::npos;
}

bool isNumber(const std::string& text) { return isDigits(text, !text.empty() && text[0] == '-'); }

// "W0:Step" to "W7:Step", or the test's own "Test:main".
bool isCaller(const std::string& text) {
  return text == "Test:main" ||
         (text.size() == 7 && text[0] == 'W' && text[1] >= '0' && text[1] <= '7' &&
          text.compare(2, 5, ":Step") == 0);
}

// "i<worker>-<operation>", or the test's own "final".
bool isInformation(const std::string& text) {
  return text == "final" || (text.size() > 3 && text[0] == 'i' && text[1] >= '0' &&
                             text[1] <= '7' && text[2] == '-' && isDigits(text, 3));
}

// Empty (no start known) or "YYYY-MM-DD HH:MM:SS".
bool isStartText(const std::string& text) {
  const std::string shape = "0000-00-00 00:00:00";
  if (text.empty()) {
    return true;
  }
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// One report as it reached the detailed channel: nine records in group order.
struct Report {
  std::string mode;
  std::uint32_t reference = 0;
  std::vector<std::vector<std::string>> records;  // by group - 1
};

// Splits the detailed channel's lines (the column and group headers of Init
// aside) into reports, checking that each record is whole and each report
// complete; the check's findings go to the test's failures.
void splitIntoWholeReports(const std::vector<std::string>& lines, std::vector<Report>& reports) {
  const std::vector<GroupShape> shapes = groupShapes();
  std::size_t headers = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(onlyPrintableBytes(line)) << "foreign bytes in: " << line;
    const std::vector<std::string> fields = splitFields(withoutPrefix(line, kDetailed));
    if (fields.size() > 2 && fields[1].find("Reference Index") == std::string::npos &&
        fields[2].find("Reference Index") != std::string::npos) {
      ++headers;  // a header record of Init
      continue;
    }
    if (reports.empty() || reports.back().records.size() == kGroupCount) {
      reports.emplace_back();
    }
    Report& report = reports.back();
    const std::size_t group = report.records.size() + 1;
    const GroupShape& shape = shapes[group];
    ASSERT_EQ(fields.size(), shape.fieldCount) << "torn record: " << line;
    ASSERT_EQ(fields[0], shape.label) << "out of its report's order: " << line;
    EXPECT_TRUE(fields[1] == "Abs:" || fields[1] == "Ref:" || fields[1] == "Rel:" ||
                fields[1] == "Chn:")
        << line;
    EXPECT_TRUE(isNumber(fields[2])) << line;
    EXPECT_TRUE(fields[3] == "|" || fields[3] == "=>" || fields[3] == "<=") << line;
    EXPECT_TRUE(isCaller(fields[4])) << line;
    EXPECT_TRUE(isInformation(fields[5])) << line;
    for (std::size_t field = 6; field < fields.size(); ++field) {
      const bool startText = group == 1 && field == 6;
      EXPECT_TRUE(startText ? isStartText(fields[field]) : isNumber(fields[field])) << line;
    }
    if (report.records.empty()) {
      report.mode = fields[1];
      report.reference = static_cast<std::uint32_t>(std::stoul(fields[2]));
    } else {
      const std::vector<std::string>& first = report.records.front();
      EXPECT_EQ(fields[1], first[1]) << "records of two reports mixed: " << line;
      EXPECT_EQ(fields[2], first[2]) << "records of two reports mixed: " << line;
      EXPECT_EQ(fields[5], first[5]) << "records of two reports mixed: " << line;
    }
    report.records.push_back(fields);
  }
  EXPECT_EQ(headers, static_cast<std::size_t>(kHeaderRecordCount));
  if (!reports.empty()) {
    EXPECT_EQ(reports.back().records.size(), static_cast<std::size_t>(kGroupCount))
        << "the last report is not whole";
  }
}

// Reference numbers never go backwards; each "Ref:" report is the next one.
void expectReferencesInOrder(const std::vector<Report>& reports) {
  std::uint32_t latest = 0;
  for (const Report& report : reports) {
    if (report.mode == "Abs:") {
      EXPECT_EQ(report.reference, 0U);
    } else if (report.mode == "Ref:") {
      EXPECT_EQ(report.reference, latest + 1) << "a reference numbered out of turn";
      latest = report.reference;
    } else {
      EXPECT_EQ(report.reference, latest) << report.mode << " with an older reference";
    }
  }
}

std::uint64_t valueOf(const Report& report, const MetricInfo& info) {
  const std::string& text =
      report.records[static_cast<std::size_t>(info.group - 1)][5 + static_cast<std::size_t>(info.column)];
  return text[0] == '-' ? static_cast<std::uint64_t>(std::stoll(text)) : std::stoull(text);
}

class TrackerThreadsTest : public TrackerTest {};

TEST_F(TrackerThreadsTest, ConcurrentReportsAreWholeInOrderAndFormOneChain) {
  MovingStatus moving(statusApi());
  ZemalinkPCSTracker::Init(2, "Test", "main", PCSMark_Neutral, "final");
  runWorkersWithSwitcher(kOperationsPerWorker);

  // The chain's end: with the figures frozen, a last "Chn:" and a "Rel:"
  // see the same sample.
  moving.freeze();
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Test", "main", PCSMark_Neutral, "final");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Test", "main", PCSMark_Neutral, "final");

  std::vector<Report> reports;
  splitIntoWholeReports(detailedLines(), reports);
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_GT(reports.size(), 100U) << "too few reports got through to test anything";
  expectReferencesInOrder(reports);

  // Every "Chn:" change since the latest reference, of whichever thread,
  // adds up to the "Rel:" change since it.
  std::size_t latestReference = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].mode == "Ref:") {
      latestReference = i;
    }
  }
  const Report& relative = reports.back();
  ASSERT_EQ(relative.mode, "Rel:");
  std::size_t changes = 0;
  std::map<std::string, std::uint64_t> sums;
  for (std::size_t i = latestReference + 1; i + 1 < reports.size(); ++i) {
    if (reports[i].mode != "Chn:") {
      continue;
    }
    ++changes;
    for (const MetricInfo& info : kMetrics) {
      if (info.group != 0) {
        sums[info.name] += valueOf(reports[i], info);  // modulo 2^64, as the changes are
      }
    }
  }
  ASSERT_GT(changes, 0U);
  // The page faults grow with every sample: in the chain's order each
  // change is above zero, whichever thread took the sample. (The last two
  // reports see the frozen figures.)
  const MetricInfo& faults = kMetrics[static_cast<std::size_t>(Metric::PageFaultCount)];
  for (std::size_t i = 0; i + 2 < reports.size(); ++i) {
    if (reports[i].mode == "Chn:") {
      const auto change = static_cast<std::int64_t>(valueOf(reports[i], faults));
      EXPECT_GT(change, 0) << "Chn: report " << i << " took its sample before the one it follows";
    }
  }
  for (const MetricInfo& info : kMetrics) {
    if (info.group != 0) {
      EXPECT_EQ(sums[info.name], valueOf(relative, info)) << info.name << " over " << changes
                                                          << " changes";
    }
  }
}

TEST_F(TrackerThreadsTest, ConcurrentReportsOnTheSystemsCountersAreWhole) {
  setStatusApi(nullptr);  // the system's counters; the fixture's fake is put back after
  ZemalinkPCSTracker::Init(2, "Test", "main", PCSMark_Neutral, "final");
  runWorkersWithSwitcher(kSystemOperationsPerWorker);
  std::vector<Report> reports;
  splitIntoWholeReports(detailedLines(), reports);
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_GT(reports.size(), 100U) << "too few reports got through to test anything";
  expectReferencesInOrder(reports);
  for (const std::string& line : basicLines()) {
    EXPECT_TRUE(onlyPrintableBytes(line)) << line;
    EXPECT_TRUE(line.rfind("ZEMAPCS::Time:,", 0) == 0 || line.rfind("ZEMAPCS::Memory:,", 0) == 0 ||
                line.rfind("ZEMAPCS::Time Start Process", 0) == 0)
        << line;
  }
}

}  // namespace
}  // namespace zema::testing
