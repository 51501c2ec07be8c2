// Taking a sample: one pass over the operating system's four status sources,
// converted into the catalogue's units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/WindowsStatus.h"
#include "ZEMACommon/sampling/Metrics.h"

namespace zema {

// The raw times of a sample, each in 100-ns units.
struct ProcessTimes {
  std::uint64_t creationTime = 0;  // since 1601-01-01 UTC
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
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

// The calling thread, for the thread record. A call that failed gives zeros
// (times) or an empty name.
struct ThreadSample {
  static constexpr std::size_t kNameBytes = 256;  // longer names are cut
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::uint64_t kernelTime = 0;  // 100-ns units
  std::uint64_t userTime = 0;    // 100-ns units
  char nameBytes[kNameBytes] = {};  // UTF-8, as the system gives it
  std::size_t nameLength = 0;

  std::string_view name() const { return std::string_view(nameBytes, nameLength); }
};

// The ids, the times and the name of the calling thread, through statusApi().
ThreadSample queryThreadSources();

// The catalogue's conversions. `startProcessTimeSeconds` is the process start
// in whole seconds since 1601, which elapsed time counts from.
MetricValues convertSample(const RawSample& raw, std::uint64_t startProcessTimeSeconds);

inline MetricValues takeSample(HANDLE process, std::uint64_t startProcessTimeSeconds) {
  return convertSample(querySources(process), startProcessTimeSeconds);
}

}  // namespace zema
