// One reading of the status calls' memory figures for the running process,
// each call checked to succeed.
#pragma once

#include <gtest/gtest.h>

#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/os/WindowsStatus.h"

namespace zema::testing {

inline PROCESS_MEMORY_COUNTERS_EX processCounters() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(),
                                   reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                   sizeof counters));
  return counters;
}

inline MEMORYSTATUSEX memoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  EXPECT_TRUE(GlobalMemoryStatusEx(&status));
  return status;
}

}  // namespace zema::testing
