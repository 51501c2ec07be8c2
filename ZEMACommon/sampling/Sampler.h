// Taking a sample: one pass over the operating system's four status sources,
// converted into the catalogue's units.
#pragma once

#include <cstdint>

#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/WindowsStatus.h"
#include "ZEMACommon/sampling/Metrics.h"

namespace zema {

// The raw times of a sample, each in 100-ns units.
struct ProcessTimes {
  std::uint64_t CreationTime = 0;  // since 1601-01-01 UTC
  std::uint64_t KernelTime = 0;
  std::uint64_t UserTime = 0;
};

// What the sources delivered. A source whose call failed is all zeros.
struct RawSample {
  PROCESS_MEMORY_COUNTERS_EX Memory{};
  PERFORMANCE_INFORMATION Performance{};
  MEMORYSTATUSEX Status{};
  struct {
    std::uint64_t SystemTime = 0;  // 100-ns units since 1601-01-01 UTC
    std::uint64_t UserTime = 0;
    std::uint64_t KernelTime = 0;
  } Times;
};

// The queries, each through statusApi(); a failed query gives zeros.
PROCESS_MEMORY_COUNTERS_EX queryMemoryCounters(HANDLE process);
PERFORMANCE_INFORMATION queryPerformance();
MEMORYSTATUSEX queryMemoryStatus();
bool queryProcessTimes(HANDLE process, ProcessTimes& times);
std::uint64_t querySystemTime();  // 100-ns units since 1601-01-01 UTC

// The five queries, in order: memory counters, performance information,
// memory status, process times, system time.
RawSample querySources(HANDLE process);

// What the memory-limit probe needs of them: the process times, the system
// time, the memory counters and the memory status (Performance stays zero).
RawSample queryProbeSources(HANDLE process);

// The catalogue's conversions. `startProcessTimeSeconds` is the process start
// in whole seconds since 1601, which elapsed time counts from.
MetricValues convertSample(const RawSample& raw, std::uint64_t startProcessTimeSeconds);

inline MetricValues takeSample(HANDLE process, std::uint64_t startProcessTimeSeconds) {
  return convertSample(querySources(process), startProcessTimeSeconds);
}

}  // namespace zema
