// The seam between the tracker and the operating system's status calls.
//
// The sampler, the probe and Init reach the system only through statusApi(),
// a table of the Windows calls under their own names. By default it holds the
// real calls of WindowsStatus.h; tests swap in a table of fakes (see
// ScopedStatusApi) to feed known counter values without touching the OS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZEMACommon/os/WindowsStatus.h"

namespace zema {

struct StatusApi {
  BOOL(WINAPI* GetProcessMemoryInfo)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
  BOOL(WINAPI* GetPerformanceInfo)(PPERFORMANCE_INFORMATION, DWORD);
  BOOL(WINAPI* GlobalMemoryStatusEx)(LPMEMORYSTATUSEX);
  BOOL(WINAPI* GetProcessTimes)(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME);
  void(WINAPI* GetSystemTimeAsFileTime)(LPFILETIME);
  BOOL(WINAPI* FileTimeToSystemTime)(const FILETIME*, LPSYSTEMTIME);
  HANDLE(WINAPI* GetCurrentProcess)();
  // The calling thread's figures, for the thread record.
  DWORD(WINAPI* GetCurrentProcessId)();
  DWORD(WINAPI* GetCurrentThreadId)();
  HANDLE(WINAPI* GetCurrentThread)();  // a pseudo handle of the calling thread
  BOOL(WINAPI* GetThreadTimes)(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME);
  // Not a Windows call: the calling thread's name, UTF-8, into `buffer` (no
  // terminator); returns its length in bytes, at most `size`, cut at a
  // character's start. 0 when the thread has none or it cannot be read.
  // Windows: GetThreadDescription, where the system has it; Linux:
  // pthread_getname_np. Asked afresh at every call: a thread may rename
  // itself at any time.
  std::size_t (*CurrentThreadName)(char* buffer, std::size_t size);
};

// The table of the real system calls (StatusApi_linux.cpp / StatusApi_win.cpp).
const StatusApi& systemStatusApi();

// Learns what the status calls need to know of the process before its first
// sample, so that the first sample does not pay for it (Linux: the folder of
// the memory cgroup; Windows: nothing). Module load calls it; returns true.
bool prepareStatusSources();

// The table in use. Not synchronised: swap it only while no tracker call runs.
const StatusApi& statusApi();
void setStatusApi(const StatusApi* api);  // nullptr restores the system table

// The status calls that a thread makes while a StatusSample lives form one
// sample: where two of them need the same source (GetPerformanceInfo and
// GlobalMemoryStatusEx both need the system's memory figures, and
// GlobalMemoryStatusEx and GetProcessMemoryInfo the process's), the Linux
// calls read it once for both. A sample inside another belongs to the outer
// one. Calls that ask the system for each figure directly (Windows) ignore it.
class StatusSample {
 public:
  StatusSample() noexcept;
  ~StatusSample();
  StatusSample(const StatusSample&) = delete;
  StatusSample& operator=(const StatusSample&) = delete;

 private:
  bool outermost_;
};

// The sample the calling thread is in: a number unique in the process, 0
// outside any.
std::uint64_t currentStatusSample() noexcept;

// Installs a table for the lifetime of the object (tests).
class ScopedStatusApi {
 public:
  explicit ScopedStatusApi(const StatusApi& api) { setStatusApi(&api); }
  ~ScopedStatusApi() { setStatusApi(nullptr); }
  ScopedStatusApi(const ScopedStatusApi&) = delete;
  ScopedStatusApi& operator=(const ScopedStatusApi&) = delete;
};

}  // namespace zema
