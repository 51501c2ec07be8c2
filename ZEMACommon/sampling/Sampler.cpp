/*
 * Reads process, machine and thread figures through statusApi() and turns the raw ones into
 * catalogue metrics. querySources gathers a full RawSample and queryProbeSources a smaller one,
 * each holding a StatusSample for the whole pass. convertSample then needs no further system call:
 * it works from the RawSample and the start time alone. Thread figures take a separate path and
 * are returned unconverted.
 */
#include "ZEMACommon/sampling/Sampler.h"

#include "ZEMACommon/os/StatusApi.h"

namespace zema {

PROCESS_MEMORY_COUNTERS_EX queryMemoryCounters(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  if (!statusApi().GetProcessMemoryInfo(process, reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                        sizeof counters)) {
    // Cleared again because a failed call may have written part of the structure.
    counters = PROCESS_MEMORY_COUNTERS_EX{};
  }
  return counters;
}

PERFORMANCE_INFORMATION queryPerformance() {
  PERFORMANCE_INFORMATION information{};
  if (!statusApi().GetPerformanceInfo(&information, sizeof information)) {
    information = PERFORMANCE_INFORMATION{};
  }
  return information;
}

MEMORYSTATUSEX queryMemoryStatus() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx requires the structure's size in dwLength beforehand and fails without
  // it. After a failure the reset below clears this field too.
  status.dwLength = sizeof status;
  if (!statusApi().GlobalMemoryStatusEx(&status)) {
    status = MEMORYSTATUSEX{};
  }
  return status;
}

bool queryProcessTimes(HANDLE process, ProcessTimes& times) {
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (!statusApi().GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
    // Clears whatever an earlier query left in the caller's object. The sample queries ignore the
    // result and rely on these zeros, while false lets other callers tell a failure from real
    // times.
    times = ProcessTimes{};
    return false;
  }
  times.creationTime = unpackFileTime(creation);
  times.kernelTime = unpackFileTime(kernel);
  times.userTime = unpackFileTime(user);
  return true;
}

std::uint64_t querySystemTime() {
  FILETIME now{};
  statusApi().GetSystemTimeAsFileTime(&now);
  return unpackFileTime(now);
}

RawSample querySources(HANDLE process) {
  const StatusSample sample;  // each source read once for the five queries
  RawSample raw;
  raw.Memory = queryMemoryCounters(process);
  raw.Performance = queryPerformance();
  raw.Status = queryMemoryStatus();
  ProcessTimes times;
  queryProcessTimes(process, times);
  raw.Times.KernelTime = times.kernelTime;
  raw.Times.UserTime = times.userTime;
  raw.Times.SystemTime = querySystemTime();
  return raw;
}

RawSample queryProbeSources(HANDLE process) {
  const StatusSample sample;  // each source read once for the four queries
  RawSample raw;
  ProcessTimes times;
  queryProcessTimes(process, times);
  raw.Times.KernelTime = times.kernelTime;
  raw.Times.UserTime = times.userTime;
  raw.Times.SystemTime = querySystemTime();
  raw.Memory = queryMemoryCounters(process);
  raw.Status = queryMemoryStatus();
  return raw;
}

ThreadSample queryThreadSources() {
  const StatusApi& api = statusApi();
  ThreadSample thread;
  thread.processId = api.GetCurrentProcessId();
  thread.threadId = api.GetCurrentThreadId();
  FILETIME creation{};
  FILETIME exit{};
  FILETIME kernel{};
  FILETIME user{};
  if (api.GetThreadTimes(api.GetCurrentThread(), &creation, &exit, &kernel, &user)) {
    thread.kernelTime = unpackFileTime(kernel);
    thread.userTime = unpackFileTime(user);
  }
  const std::size_t length = api.CurrentThreadName(thread.nameBytes, sizeof thread.nameBytes);
  // A length above the buffer's 256 bytes counts as no name, so name() cannot view past nameBytes:
  // 256 is kept, 257 becomes 0.
  thread.nameLength = length <= sizeof thread.nameBytes ? length : 0;
  return thread;
}

namespace {

// Unsigned 64-bit arithmetic throughout; it wraps and cannot fail.
constexpr std::uint64_t convert(Conversion conversion, std::uint64_t value,
                                std::uint64_t pageSizeBytes, std::uint64_t startSeconds) {
  switch (conversion) {
    case Conversion::None:
      return value;
    case Conversion::Megabytes:
      return value >> 20;
    case Conversion::PagesToMegabytes:
      // Multiplying before the shift keeps the sub-megabyte part of a page: 300 pages of 4096
      // bytes are 1228800 bytes, giving 1, whereas shifting the page size first would give 0.
      return (value * pageSizeBytes) >> 20;
    case Conversion::Kilobytes:
      return value >> 10;
    case Conversion::Seconds:
      return value / kFileTimeUnitsPerSecond;
    case Conversion::Elapsed:
      return value / kFileTimeUnitsPerSecond - startSeconds;
  }
  return value;
}

}  // namespace

MetricValues convertSample(const RawSample& raw, std::uint64_t startProcessTimeSeconds) {
  MetricValues sample;
  // Zero when the performance query failed, which makes page-based metrics 0 as well.
  const std::uint64_t pageSizeBytes = raw.Performance.PageSize;
// Expands to one assignment per catalogue row; source and field must name members of RawSample
// exactly, or the row does not compile.
#define ZEMA_CONVERT_METRIC(name, source, field, conversion, ...)                      \
  sample[Metric::name] = convert(Conversion::conversion,                               \
                                 static_cast<std::uint64_t>(raw.source.field), pageSizeBytes, \
                                 startProcessTimeSeconds);
  ZEMA_METRIC_CATALOGUE(ZEMA_CONVERT_METRIC)
#undef ZEMA_CONVERT_METRIC
  return sample;
}

}  // namespace zema
