// Known counter values for the sampler, the probe and Init: a FakeStatus
// installs a table of fake status calls that deliver its records.
#pragma once

#include <cstdint>
#include <string>

#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/StatusApi.h"

namespace zema::testing {

struct FakeStatus {
  PROCESS_MEMORY_COUNTERS_EX memory{};
  PERFORMANCE_INFORMATION performance{};
  MEMORYSTATUSEX status{};
  std::uint64_t creationTime = 0;  // 100-ns units since 1601
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  std::uint64_t systemTime = 0;    // 100-ns units since 1601
  bool memoryFails = false;
  bool performanceFails = false;
  bool statusFails = false;
  bool timesFail = false;
  // The calling thread (the thread record): whichever thread asks gets these.
  DWORD processId = 0;
  DWORD threadId = 0;
  std::uint64_t threadKernelTime = 0;  // 100-ns units
  std::uint64_t threadUserTime = 0;
  std::string threadName;  // empty: the thread has none
  bool threadTimesFail = false;

  FakeStatus();
  ~FakeStatus();
  FakeStatus(const FakeStatus&) = delete;
  FakeStatus& operator=(const FakeStatus&) = delete;

  // Plausible figures: 4 KB pages, 16 GB of memory, a process started at
  // 2024-03-05 08:12:40 UTC and sampled 95 s later, reported from thread
  // 4243 ("worker") of process 4242.
  void setTypicalFigures();

  // 2024-03-05 08:12:40 UTC in 100-ns units since 1601.
  static constexpr std::uint64_t kStart20240305081240 =
      13'354'099'960ULL * kFileTimeUnitsPerSecond;
};

}  // namespace zema::testing
