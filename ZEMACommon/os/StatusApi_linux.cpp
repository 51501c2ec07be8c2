// The Windows process and memory status calls on Linux, from the kernel's own
// accounting (/proc, getrusage, the memory cgroup). Generic Linux code only.
//
// Every call is allocation-free: each source is read with one pread(2) into a
// stack buffer, through a descriptor kept open (KeptFile), and parsed by
// hand. Within a StatusSample each source is read once for all the calls of
// the sample (/proc/meminfo, /proc/self/status, getrusage, the overcommit
// mode and the cgroup are shared); outside one, once per call. Calls that fail return FALSE
// with the record zeroed; a source that cannot be read leaves only the figures
// it feeds at 0 (or at their documented fallback), and the figures that need
// no file (getrusage, the page size, the address-space limit) are taken
// all the same, so that a process out of descriptors still gets them. The
// first file that cannot be read is said once on stderr. A call fails when
// none of its sources could be read:
//   GetProcessMemoryInfo  /proc/self/status (VmRSS), getrusage
//   GetPerformanceInfo    never (the page size)
//   GlobalMemoryStatusEx  never (the address-space size)
//   GetProcessTimes       getrusage
//   GetThreadTimes        getrusage RUSAGE_THREAD (the calling thread only)
//
// Fields without a Linux counterpart: QuotaPagedPoolUsage and its peak are 0
// (Linux never pages kernel memory out); ullAvailExtendedVirtual is 0 (as on
// Windows); the exit time of the running process is 0.

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "ZEMACommon/base/CivilDate.h"
#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/os/linux/Cgroup.h"
#include "ZEMACommon/os/linux/ProcFiles.h"
#include "ZEMACommon/os/linux/ProcParsers.h"
#include "ZEMACommon/os/linux/ProcessCount.h"
#include "ZEMACommon/os/linux/ReadOnce.h"
#include "ZEMACommon/os/linux/ProcessStart.h"

namespace zema {
namespace linux_counters {
namespace {

constexpr std::uint64_t kBytesPerKB = 1024;

// The user address space when RLIMIT_AS sets none, bytes.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr std::uint64_t kUserAddressSpaceBytes = (std::uint64_t{1} << 47) - 4096;  // TASK_SIZE_MAX
#elif defined(__aarch64__)
constexpr std::uint64_t kUserAddressSpaceBytes = std::uint64_t{1} << 48;  // VA_BITS = 48, the usual
#elif UINTPTR_MAX == 0xFFFFFFFFu
constexpr std::uint64_t kUserAddressSpaceBytes = 0xC0000000u;  // the 3 GiB / 1 GiB split
#else
// Other 64-bit architectures: 47 bits, as most of them give user space by default.
constexpr std::uint64_t kUserAddressSpaceBytes = std::uint64_t{1} << 47;
#endif

// The pseudo handle of the current process, as Windows defines it.
HANDLE currentProcessPseudoHandle() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
}

std::uint64_t pageSizeBytes() {
  static const std::uint64_t bytes = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : std::uint64_t{4096};
  }();
  return bytes;
}

// Peaks that Linux does not keep (or keeps loosely), the highest seen in this
// process, bytes or pages as named.
std::atomic<std::uint64_t> peakWorkingSetBytes{0};
std::atomic<std::uint64_t> peakPagefileBytes{0};
std::atomic<std::uint64_t> peakPageTableBytes{0};
std::atomic<std::uint64_t> peakCommitPages{0};
// The creation time as a FILETIME count, 0 until it could be read.
std::atomic<std::uint64_t> creationFileTime{0};
// The fork generation it was read in: a child after fork reads its own.
std::atomic<std::uint32_t> creationGeneration{0};

// Raises peak to value; returns the peak, never below value.
std::uint64_t raisePeak(std::atomic<std::uint64_t>& peak, std::uint64_t value) {
  std::uint64_t seen = peak.load(std::memory_order_relaxed);
  while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
  return seen < value ? value : seen;
}

DWORD saturate32(std::uint64_t value) {
  return value > UINT32_MAX ? DWORD{UINT32_MAX} : static_cast<DWORD>(value);
}

std::uint64_t kb(const OptU64& value) { return value.value_or(0); }

// Whether a status text is this process's own.
bool isOwnProcStatus(std::string_view text) noexcept {
  const OptU64 tgid = parseProcStatusTgid(text);
  return tgid && *tgid == ownProcessId();
}

// The files read at every sample, kept open.
// Files with a shape of their own are checked by their content (the
// process's status by whose it is, too), the overcommit mode (one digit) by
// its identity (KeptFile).
KeptFile meminfoFile("/proc/meminfo", nullptr, &looksLikeMeminfo);
KeptFile statusFile("/proc/self/status", nullptr, &looksLikeProcStatus, &isOwnProcStatus);
KeptFile overcommitFile("/proc/sys/vm/overcommit_memory");
KeptFile fileNrFile("/proc/sys/fs/file-nr", nullptr, &looksLikeFileNr);
KeptFile loadavgFile("/proc/loadavg", nullptr, &looksLikeLoadavg);

// What a source delivered, and whether it could be read.
template <typename Figures>
struct SourceReading {
  Figures figures{};
  bool ok = false;
};

// The sources of the sample in progress on this thread, each read at its
// first use in the sample. Outside a sample every use reads afresh.
struct SampleSources {
  std::uint64_t sample = 0;
  ReadOnce<SourceReading<MeminfoKB>> meminfo;
  ReadOnce<SourceReading<ProcStatusKB>> status;
  ReadOnce<SourceReading<rusage>> usage;
  ReadOnce<OptU64> overcommit;
  ReadOnce<std::optional<CgroupMemoryBytes>> cgroup;
};
thread_local SampleSources sampleSources;

SampleSources& sourcesNow() {
  const std::uint64_t sample = currentStatusSample();
  if (sample == 0 || sampleSources.sample != sample) {
    sampleSources = SampleSources{};
    sampleSources.sample = sample;
  }
  return sampleSources;
}

// A kept file's text; the first that cannot be read is said on stderr.
std::string_view readKept(KeptFile& file, char* text, std::size_t size, bool* ok) {
  int error = 0;
  const std::string_view read = file.read(text, size, ok, &error);
  if (!*ok) sayUnreadableOnce(file.path(), error);
  return read;
}

bool readMeminfo(MeminfoKB* meminfo) {
  const SourceReading<MeminfoKB>& reading = sourcesNow().meminfo.get([] {
    char text[8192];
    bool ok = false;
    SourceReading<MeminfoKB> read{parseMeminfo(readKept(meminfoFile, text, sizeof text, &ok)), false};
    read.ok = ok && read.figures.memTotal.has_value();
    return read;
  });
  *meminfo = reading.figures;
  return reading.ok;
}

bool readStatus(ProcStatusKB* status) {
  const SourceReading<ProcStatusKB>& reading = sourcesNow().status.get([] {
    char text[4096];
    bool ok = false;
    SourceReading<ProcStatusKB> read{parseProcStatus(readKept(statusFile, text, sizeof text, &ok)), false};
    read.ok = ok;
    return read;
  });
  *status = reading.figures;
  return reading.ok;
}

bool readUsage(rusage* usage) {
  const SourceReading<rusage>& reading = sourcesNow().usage.get([] {
    SourceReading<rusage> read;
    read.ok = ::getrusage(RUSAGE_SELF, &read.figures) == 0;
    return read;
  });
  *usage = reading.figures;
  return reading.ok;
}

OptU64 readOvercommitMode() {
  return sourcesNow().overcommit.get([] {
    char text[128];
    bool ok = false;
    return parseSingleNumber(overcommitFile.read(text, sizeof text, &ok));
  });
}

std::optional<CgroupMemoryBytes> readCgroup() {
  return sourcesNow().cgroup.get([] { return readProcessCgroupMemory(); });
}

// The process may use: MemTotal and MemAvailable, limited by its memory cgroup.
PhysicalBytes physicalBytes(const MeminfoKB& meminfo) {
  const PhysicalBytes machine{kb(meminfo.memTotal) * kBytesPerKB,
                              kb(availableKB(meminfo)) * kBytesPerKB};
  return limitPhysicalByCgroup(machine, readCgroup());
}

OptU64 commitLimitBytes(const MeminfoKB& meminfo) {
  const OptU64 limitKB = commitLimitKB(meminfo, readOvercommitMode());
  if (!limitKB) return std::nullopt;
  return *limitKB * kBytesPerKB;
}

std::uint64_t toFileTimeUnits(const timeval& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * kFileTimeUnitsPerSecond +
         static_cast<std::uint64_t>(t.tv_usec) * 10;
}

// Process start: /proc/self/stat starttime (clock ticks after boot) plus the
// boot time, CLOCK_REALTIME - CLOCK_BOOTTIME at the moment of reading (see
// ProcessStart.h). Read once per process: a process's start never moves, and
// a boot time read later would follow any change of the wall clock.
std::uint64_t creationFileTimeUnits() {
  const std::uint32_t generation = platform::forkGeneration();
  std::uint64_t cached = creationFileTime.load(std::memory_order_relaxed);
  if (cached != 0 && creationGeneration.load(std::memory_order_relaxed) == generation) {
    return cached;
  }
  char stat[1024];
  bool ok = false;
  const OptU64 startTicks =
      parseStatStartTimeTicks(readTextFile("/proc/self/stat", stat, sizeof stat, &ok));
  if (!ok) sayUnreadableOnce("/proc/self/stat", errno);
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (!startTicks || ticksPerSecond <= 0) return 0;
  timespec boottime{};
  timespec realtime{};
  // Boot clock first: the wall clock read after it is the later moment, so
  // the creation is never put after the moment of reading.
  if (clock_gettime(CLOCK_BOOTTIME, &boottime) != 0 || clock_gettime(CLOCK_REALTIME, &realtime) != 0) {
    return 0;
  }
  ClockReadings now;
  now.boottimeNs = static_cast<std::int64_t>(boottime.tv_sec) * 1'000'000'000 + boottime.tv_nsec;
  now.realtimeNs = static_cast<std::int64_t>(realtime.tv_sec) * 1'000'000'000 + realtime.tv_nsec;
  const std::int64_t creationNs =
      creationTimeNs(*startTicks, static_cast<std::uint64_t>(ticksPerSecond), now);
  if (creationNs <= 0) return 0;
  cached = kSecondsFrom1601To1970 * kFileTimeUnitsPerSecond +
           static_cast<std::uint64_t>(creationNs) / 100;
  creationGeneration.store(generation, std::memory_order_relaxed);
  creationFileTime.store(cached, std::memory_order_relaxed);
  return cached;
}

// The start of GetProcessTimes and GetThreadTimes: zeroes whichever of the
// four outputs are given. True when all four are.
bool clearTimes(LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel, LPFILETIME user) {
  for (FILETIME* time : {creation, exit, kernel, user}) {
    if (time != nullptr) *time = FILETIME{0, 0};
  }
  return creation != nullptr && exit != nullptr && kernel != nullptr && user != nullptr;
}

// The kernel and user CPU time of `usage`.
void storeUsageTimes(const rusage& usage, LPFILETIME kernel, LPFILETIME user) {
  *kernel = packFileTime(toFileTimeUnits(usage.ru_stime));
  *user = packFileTime(toFileTimeUnits(usage.ru_utime));
}

// The pseudo handle of the calling thread, as Windows defines it.
HANDLE currentThreadPseudoHandle() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));  // NOLINT(performance-no-int-to-ptr)
}

// The calling thread's ids, kept per thread: a thread's id never changes,
// but a child after fork() is another process, with other ids.
struct ThreadIds {
  std::uint32_t generation = 0;
  DWORD processId = 0;
  DWORD threadId = 0;  // 0: not read yet
};
thread_local ThreadIds threadIds;

const ThreadIds& currentThreadIds() {
  const std::uint32_t generation = platform::forkGeneration();
  if (threadIds.threadId == 0 || threadIds.generation != generation) {
    threadIds.generation = generation;
    threadIds.processId = static_cast<DWORD>(::getpid());
    threadIds.threadId = static_cast<DWORD>(::gettid());
  }
  return threadIds;
}

// pthread_getname_np of the calling thread: one prctl(PR_GET_NAME), no file.
std::size_t currentThreadName(char* buffer, std::size_t size) {
  char name[64] = {};  // the kernel's limit is 16 bytes with the terminator
  if (buffer == nullptr || ::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return 0;
  std::size_t length = ::strnlen(name, sizeof name);
  if (length > size) {
    length = size;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) --length;
  }
  std::memcpy(buffer, name, length);
  return length;
}

// The figures of GetProcessMemoryInfo that the status file gives.
void fillFromStatus(const ProcStatusKB& status, PROCESS_MEMORY_COUNTERS_EX& record) {
  const std::uint64_t workingSet = kb(status.vmRSS) * kBytesPerKB;
  const std::uint64_t peakWorkingSet = kb(status.vmHWM) * kBytesPerKB;
  record.WorkingSetSize = workingSet;
  // VmHWM and VmRSS come from approximate per-CPU counters and may disagree by
  // a few pages; the highest seen keeps the peak from ever going down.
  record.PeakWorkingSetSize =
      raisePeak(peakWorkingSetBytes, peakWorkingSet > workingSet ? peakWorkingSet : workingSet);
  // Page tables: unswappable kernel memory charged to the process.
  const std::uint64_t pageTables = kb(status.vmPTE) * kBytesPerKB;
  record.QuotaNonPagedPoolUsage = pageTables;
  record.QuotaPeakNonPagedPoolUsage = raisePeak(peakPageTableBytes, pageTables);
  // Private writable address space: what commit accounting charges the process.
  const std::uint64_t privateBytes = (kb(status.vmData) + kb(status.vmStk)) * kBytesPerKB;
  record.PagefileUsage = privateBytes;
  record.PeakPagefileUsage = raisePeak(peakPagefileBytes, privateBytes);
  record.PrivateUsage = privateBytes;
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema

using namespace zema::linux_counters;
using zema::kFileTimeUnitsPerSecond;
using zema::kSecondsFrom1601To1970;
using zema::packFileTime;
using zema::unpackFileTime;

BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
  if (counters == nullptr) return 0;
  // The caller's record is at least size bytes; we write no more than that.
  const std::size_t recordBytes =
      size >= sizeof(PROCESS_MEMORY_COUNTERS_EX) ? sizeof(PROCESS_MEMORY_COUNTERS_EX)
                                                 : size >= sizeof(PROCESS_MEMORY_COUNTERS)
                                                       ? sizeof(PROCESS_MEMORY_COUNTERS)
                                                       : size;
  std::memset(counters, 0, recordBytes);
  if (process != currentProcessPseudoHandle() || size < sizeof(PROCESS_MEMORY_COUNTERS)) return 0;

  // The page faults need no file (getrusage): they are taken even when the
  // status file cannot be read, and the figures it gives stay 0.
  PROCESS_MEMORY_COUNTERS_EX record{};
  rusage usage{};
  const bool usageRead = readUsage(&usage);
  if (usageRead) {
    // Windows counts soft and hard faults alike; the counter wraps at 32 bits.
    record.PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
  }
  ProcStatusKB status;
  const bool statusRead = readStatus(&status) && status.vmRSS;
  if (!statusRead && !usageRead) return 0;
  if (statusRead) fillFromStatus(status, record);
  record.cb = static_cast<DWORD>(recordBytes);
  std::memcpy(counters, &record, recordBytes);
  return 1;
}

BOOL GetPerformanceInfo(PPERFORMANCE_INFORMATION information, DWORD size) {
  if (information == nullptr) return 0;
  std::memset(information, 0, size < sizeof(PERFORMANCE_INFORMATION) ? size : sizeof(PERFORMANCE_INFORMATION));
  if (size < sizeof(PERFORMANCE_INFORMATION)) return 0;
  // The page size and the counts need no /proc/meminfo: they are taken even
  // when it cannot be read, and the figures it gives stay 0.
  const std::uint64_t pageSize = pageSizeBytes();
  const auto pages = [pageSize](std::uint64_t bytes) { return bytes / pageSize; };
  PERFORMANCE_INFORMATION record{};
  record.cb = sizeof(PERFORMANCE_INFORMATION);
  MeminfoKB meminfo;
  if (readMeminfo(&meminfo)) {
  const MeminfoPages fromMeminfo = meminfoPages(meminfo, pageSize);
  record.CommitTotal = fromMeminfo.commitTotal;
  record.CommitLimit = pages(commitLimitBytes(meminfo).value_or(0));
  record.CommitPeak = raisePeak(peakCommitPages, record.CommitTotal);
  const PhysicalBytes physical = physicalBytes(meminfo);
  record.PhysicalTotal = pages(physical.total);
  record.PhysicalAvailable = pages(physical.available);
  record.SystemCache = fromMeminfo.systemCache;
  record.KernelPaged = fromMeminfo.kernelPaged;
  record.KernelNonpaged = fromMeminfo.kernelNonpaged;
  record.KernelTotal = fromMeminfo.kernelTotal;
  }
  record.PageSize = pageSize;

  char text[256];
  bool ok = false;
  record.HandleCount =
      saturate32(parseFileNrAllocated(readKept(fileNrFile, text, sizeof text, &ok)).value_or(0));
  const std::int64_t processes = systemProcessCount();
  record.ProcessCount = processes > 0 ? saturate32(static_cast<std::uint64_t>(processes)) : 0;
  record.ThreadCount = saturate32(
      parseLoadavgThreads(readKept(loadavgFile, text, sizeof text, &ok)).value_or(0));
  *information = record;
  return 1;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (status == nullptr) return 0;
  const bool rightLength = status->dwLength == sizeof(MEMORYSTATUSEX);
  std::memset(status, 0, sizeof(MEMORYSTATUSEX));
  if (!rightLength) return 0;
  // The virtual sizes need no /proc/meminfo: they are taken even when it
  // cannot be read, and the figures it gives stay 0.
  MEMORYSTATUSEX record{};
  record.dwLength = sizeof(MEMORYSTATUSEX);
  MeminfoKB meminfo;
  if (readMeminfo(&meminfo)) {
  const PhysicalBytes physical = physicalBytes(meminfo);
  record.ullTotalPhys = physical.total;
  record.ullAvailPhys = physical.available;
  if (physical.total > 0 && physical.available <= physical.total) {
    record.dwMemoryLoad = static_cast<DWORD>((physical.total - physical.available) * 100 / physical.total);
  }
  const std::uint64_t committed = kb(meminfo.committedAS) * kBytesPerKB;
  const std::uint64_t commitLimit = commitLimitBytes(meminfo).value_or(0);
  record.ullTotalPageFile = commitLimit;
  record.ullAvailPageFile = commitLimit > committed ? commitLimit - committed : 0;
  }

  std::uint64_t userSpace = kUserAddressSpaceBytes;
  rlimit addressSpace{};
  if (::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY &&
      addressSpace.rlim_cur < userSpace) {
    userSpace = addressSpace.rlim_cur;
  }
  record.ullTotalVirtual = userSpace;
  ProcStatusKB processStatus;
  if (readStatus(&processStatus) && processStatus.vmSize) {
    const std::uint64_t mapped = *processStatus.vmSize * kBytesPerKB;
    record.ullAvailVirtual = userSpace > mapped ? userSpace - mapped : 0;
  }
  *status = record;
  return 1;
}

BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                     LPFILETIME user) {
  const bool allGiven = clearTimes(creation, exit, kernel, user);
  if (process != currentProcessPseudoHandle() || !allGiven) return 0;
  rusage usage{};
  if (!readUsage(&usage)) return 0;
  storeUsageTimes(usage, kernel, user);
  *creation = packFileTime(creationFileTimeUnits());  // 0 if /proc could not tell
  return 1;
}

void GetSystemTimeAsFileTime(LPFILETIME now) {
  if (now == nullptr) return;
  timespec realtime{};
  ::clock_gettime(CLOCK_REALTIME, &realtime);
  const std::uint64_t units =
      (static_cast<std::uint64_t>(realtime.tv_sec) + kSecondsFrom1601To1970) * kFileTimeUnitsPerSecond +
      static_cast<std::uint64_t>(realtime.tv_nsec) / 100;
  *now = packFileTime(units);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (systemTime == nullptr) return 0;
  *systemTime = SYSTEMTIME{};
  if (fileTime == nullptr) return 0;
  const std::uint64_t units = unpackFileTime(*fileTime);
  if (units >> 63 != 0) return 0;  // Windows rejects these too
  constexpr std::uint64_t kUnitsPerDay = 86400 * kFileTimeUnitsPerSecond;
  const std::uint64_t days1601 = units / kUnitsPerDay;
  const std::uint64_t unitsOfDay = units % kUnitsPerDay;
  constexpr std::int64_t kDaysFrom1601To1970 = 134774;
  const zema::CivilDate date =
      zema::civilFromDays(static_cast<std::int64_t>(days1601) - kDaysFrom1601To1970);
  SYSTEMTIME result{};
  result.wYear = static_cast<WORD>(date.year);
  result.wMonth = static_cast<WORD>(date.month);
  result.wDay = static_cast<WORD>(date.day);
  result.wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7);  // 1601-01-01 was a Monday; 0 = Sunday
  const std::uint64_t milliseconds = unitsOfDay / 10000;
  result.wHour = static_cast<WORD>(milliseconds / 3600000);
  result.wMinute = static_cast<WORD>(milliseconds / 60000 % 60);
  result.wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
  result.wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  *systemTime = result;
  return 1;
}

HANDLE GetCurrentProcess() { return currentProcessPseudoHandle(); }

DWORD GetCurrentProcessId() { return currentThreadIds().processId; }

DWORD GetCurrentThreadId() { return currentThreadIds().threadId; }

HANDLE GetCurrentThread() { return currentThreadPseudoHandle(); }

BOOL GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                    LPFILETIME user) {
  const bool allGiven = clearTimes(creation, exit, kernel, user);
  if (thread != currentThreadPseudoHandle() || !allGiven) return 0;
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  storeUsageTimes(usage, kernel, user);
  return 1;
}

namespace zema {

bool prepareStatusSources() {
  linux_counters::processMemoryCgroup();
  return true;
}

const StatusApi& systemStatusApi() {
  static constexpr StatusApi kApi{
      ::GetProcessMemoryInfo, ::GetPerformanceInfo, ::GlobalMemoryStatusEx,   ::GetProcessTimes,
      ::GetSystemTimeAsFileTime, ::FileTimeToSystemTime, ::GetCurrentProcess,
      ::GetCurrentProcessId,  ::GetCurrentThreadId, ::GetCurrentThread,       ::GetThreadTimes,
      &linux_counters::currentThreadName,
  };
  return kApi;
}

}  // namespace zema
