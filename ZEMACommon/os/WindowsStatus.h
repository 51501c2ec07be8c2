// The Windows process and memory status interface, as the sampler and the
// tracker call it. On Windows this is the system's own (windows.h, psapi.h);
// elsewhere the same records are declared here, with the layouts and sizes of
// the Windows ABI, and StatusApi_linux.cpp implements the calls from the
// kernel's own accounting.
#pragma once

#if defined(_WIN32)
#include "ZEMACommon/base/WindowsInclude.h"
#include <psapi.h>
// psapi.h makes GetProcessMemoryInfo and GetPerformanceInfo macros for their
// kernel32 entry points (K32...). The status table (StatusApi.h) has members
// of those names, which must read the same in every translation unit, with
// or without psapi.h; StatusApi_win.cpp names the K32 calls itself.
#undef GetProcessMemoryInfo
#undef GetPerformanceInfo
#else
#include <cstdint>

#define WINAPI

using BOOL = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORDLONG = std::uint64_t;
using SIZE_T = std::size_t;
using HANDLE = void*;

// 100-ns units since 1 January 1601 (UTC), split in two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct PROCESS_MEMORY_COUNTERS {
  DWORD cb;
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
};
using PPROCESS_MEMORY_COUNTERS = PROCESS_MEMORY_COUNTERS*;

struct PROCESS_MEMORY_COUNTERS_EX {
  DWORD cb;
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
  SIZE_T PrivateUsage;
};

// Counts are in pages unless the name says otherwise.
struct PERFORMANCE_INFORMATION {
  DWORD cb;
  SIZE_T CommitTotal;
  SIZE_T CommitLimit;
  SIZE_T CommitPeak;
  SIZE_T PhysicalTotal;
  SIZE_T PhysicalAvailable;
  SIZE_T SystemCache;
  SIZE_T KernelTotal;
  SIZE_T KernelPaged;
  SIZE_T KernelNonpaged;
  SIZE_T PageSize;  // bytes
  DWORD HandleCount;
  DWORD ProcessCount;
  DWORD ThreadCount;
};
using PPERFORMANCE_INFORMATION = PERFORMANCE_INFORMATION*;

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent, 0 to 100
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

// The calls, with the Windows names and contracts: TRUE (non-zero) on
// success; on failure FALSE, and the record holds zeros, never a guess.
BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size);
BOOL GetPerformanceInfo(PPERFORMANCE_INFORMATION information, DWORD size);
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                     LPFILETIME user);
void GetSystemTimeAsFileTime(LPFILETIME now);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
HANDLE GetCurrentProcess();
// The calling thread: its process's id and its own (Linux: getpid, gettid);
// its pseudo handle, the only one GetThreadTimes answers for; its times
// (getrusage RUSAGE_THREAD; creation and exit are 0, which Linux does not
// keep for a thread).
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
BOOL GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                    LPFILETIME user);
#endif

static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80, "PROCESS_MEMORY_COUNTERS_EX is 80 bytes");
static_assert(sizeof(PERFORMANCE_INFORMATION) == 104, "PERFORMANCE_INFORMATION is 104 bytes");
static_assert(sizeof(MEMORYSTATUSEX) == 64, "MEMORYSTATUSEX is 64 bytes");
