/*
 * Replaces the system's status calls with functions that answer from the fields of a FakeStatus.
 * Constructing one makes it the current object and installs the table of fakes; from then on a
 * call through the table copies out whatever the fields hold at that moment, so a test can change
 * figures or switch on a failure between calls. The destructor undoes both steps. Since the
 * current object is one global pointer, only one FakeStatus should exist at a time.
 */
#include "support/FakeStatus.h"

#include <cstring>

namespace zema::testing {

namespace {

// The fakes have the signatures of system calls, with no room for a context argument, so they find
// their object here. They do not check for null, hence the order of steps in the constructor and
// destructor.
FakeStatus* current = nullptr;

FILETIME fileTime(std::uint64_t value) { return packFileTime(value); }

BOOL WINAPI fakeMemoryInfo(HANDLE /*process*/, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
  // The parameter type is the shorter record, and size tells whether the caller's buffer is really
  // the extended one. A smaller size is answered as a failure, so the memcpy below cannot run past
  // the buffer.
  if (current->memoryFails || size < sizeof(PROCESS_MEMORY_COUNTERS_EX)) {
    std::memset(counters, 0xAB, size);  // what a failed call may leave behind
    return 0;
  }
  std::memcpy(counters, &current->memory, sizeof(PROCESS_MEMORY_COUNTERS_EX));
  return 1;
}

BOOL WINAPI fakePerformanceInfo(PPERFORMANCE_INFORMATION information, DWORD size) {
  if (current->performanceFails) {
    std::memset(information, 0xAB, size);
    return 0;
  }
  *information = current->performance;
  return 1;
}

BOOL WINAPI fakeMemoryStatus(LPMEMORYSTATUSEX status) {
  if (current->statusFails) {
    std::memset(status, 0xAB, sizeof *status);
    return 0;
  }
  *status = current->status;
  return 1;
}

BOOL WINAPI fakeProcessTimes(HANDLE /*process*/, LPFILETIME creation, LPFILETIME exit,
                             LPFILETIME kernel, LPFILETIME user) {
  // A failed call leaves all-ones times behind, so a caller that ignores the result gets absurd
  // values and not plausible zeros. The exit time is left untouched.
  if (current->timesFail) {
    *creation = fileTime(~0ULL);
    *kernel = fileTime(~0ULL);
    *user = fileTime(~0ULL);
    return 0;
  }
  *creation = fileTime(current->creationTime);
  *exit = fileTime(0);
  *kernel = fileTime(current->kernelTime);
  *user = fileTime(current->userTime);
  return 1;
}

void WINAPI fakeSystemTime(LPFILETIME now) { *now = fileTime(current->systemTime); }

// Converting a time is pure calculation, so it goes to the system table's function and the test
// sees real calendar fields for its fake times.
BOOL WINAPI realFileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME fields) {
  return systemStatusApi().FileTimeToSystemTime(time, fields);
}

// The value of the Windows pseudo handle for the current process; fakeCurrentThread likewise
// returns the thread's, -2. The fakes that take a handle ignore it.
HANDLE WINAPI fakeCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

DWORD WINAPI fakeProcessId() { return current->processId; }
DWORD WINAPI fakeThreadId() { return current->threadId; }
HANDLE WINAPI fakeCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

BOOL WINAPI fakeThreadTimes(HANDLE /*thread*/, LPFILETIME creation, LPFILETIME exit,
                            LPFILETIME kernel, LPFILETIME user) {
  if (current->threadTimesFail) {
    *kernel = fileTime(~0ULL);
    *user = fileTime(~0ULL);
    return 0;
  }
  *creation = fileTime(0);
  *exit = fileTime(0);
  *kernel = fileTime(current->threadKernelTime);
  *user = fileTime(current->threadUserTime);
  return 1;
}

std::size_t fakeThreadName(char* buffer, std::size_t size) {
  // Cuts the name to the buffer and adds no terminator, so the returned length is the only end
  // mark: "worker" with size 4 gives "work" and 4.
  const std::size_t length = current->threadName.size() < size ? current->threadName.size() : size;
  std::memcpy(buffer, current->threadName.data(), length);
  return length;
}

// The entries are matched to the members of StatusApi by position, so their order has to follow
// its declaration.
const StatusApi fakeApi = {fakeMemoryInfo,  fakePerformanceInfo,      fakeMemoryStatus,
                           fakeProcessTimes, fakeSystemTime, realFileTimeToSystemTime,
                           fakeCurrentProcess, fakeProcessId, fakeThreadId, fakeCurrentThread,
                           fakeThreadTimes, fakeThreadName};

}  // namespace

FakeStatus::FakeStatus() {
  current = this;
  // The fakes copy whole records over the caller's, size fields included, so these must hold the
  // right sizes.
  memory.cb = sizeof memory;
  performance.cb = sizeof performance;
  status.dwLength = sizeof status;
  setStatusApi(&fakeApi);
}

FakeStatus::~FakeStatus() {
  // The table goes before the pointer is cleared, so that no call through it meets a null current.
  setStatusApi(nullptr);
  current = nullptr;
}

// Sets figures only; the failure switches stay as they are. The memory figures agree across
// records: 4,194,304 pages of 4096 bytes are the 16384 MB in ullTotalPhys, and 2,097,152 pages are
// the 8192 MB available, which makes the load 50 percent.
void FakeStatus::setTypicalFigures() {
  memory.PageFaultCount = 1200;
  memory.PeakWorkingSetSize = 120ULL << 20;
  memory.WorkingSetSize = 100ULL << 20;
  memory.QuotaPeakNonPagedPoolUsage = 2ULL << 20;
  memory.QuotaNonPagedPoolUsage = 1ULL << 20;
  memory.PagefileUsage = 80ULL << 20;
  memory.PeakPagefileUsage = 90ULL << 20;
  memory.PrivateUsage = 80ULL << 20;
  performance.CommitTotal = 2'000'000;
  performance.CommitLimit = 6'000'000;
  performance.CommitPeak = 2'500'000;
  performance.PhysicalTotal = 4'194'304;  // 16 GB in 4 KB pages
  performance.PhysicalAvailable = 2'097'152;
  performance.SystemCache = 262'144;
  // In pages, and the sum of the paged and nonpaged figures below; keep the three in step.
  performance.KernelTotal = 25'600;
  performance.KernelPaged = 12'800;
  performance.KernelNonpaged = 12'800;
  performance.PageSize = 4096;
  performance.HandleCount = 5000;
  performance.ProcessCount = 150;
  performance.ThreadCount = 900;
  status.dwMemoryLoad = 50;
  status.ullTotalPhys = 16384ULL << 20;
  status.ullAvailPhys = 8192ULL << 20;
  status.ullTotalPageFile = 24000ULL << 20;
  status.ullAvailPageFile = 16000ULL << 20;
  status.ullTotalVirtual = 134217727ULL << 20;
  status.ullAvailVirtual = 134217000ULL << 20;
  creationTime = kStart20240305081240;
  kernelTime = 3 * kFileTimeUnitsPerSecond;
  userTime = 12 * kFileTimeUnitsPerSecond;
  // 95 s after the start, against 3 + 12 = 15 s of processor time.
  systemTime = kStart20240305081240 + 95 * kFileTimeUnitsPerSecond;
  processId = 4242;
  threadId = 4243;
  threadKernelTime = 15'000'000;  // 1.5 s
  threadUserTime = 25'000'127;    // 2.5000127 s: 2500012 us, the rest dropped
  threadName = "worker";
}

}  // namespace zema::testing
