// The catalogue of the 35 metrics, written once.
//
// ZEMA_METRIC_CATALOGUE(X) expands X(name, source, field, conversion, kind,
// group, column, title, otherTitle) for each metric, in catalogue order:
//   name        the metric, as in _TopInit_<name> and _TopRef_<name>
//   source      Memory (GetProcessMemoryInfo), Performance (GetPerformanceInfo),
//               Status (GlobalMemoryStatusEx) or Times (GetProcessTimes and
//               GetSystemTimeAsFileTime)
//   field       the field of the source's record
//   conversion  None; Megabytes (bytes >> 20); PagesToMegabytes (pages times
//               PageSize, then >> 20); Kilobytes (bytes >> 10); Seconds
//               (100-ns units / 10,000,000); Elapsed (Seconds, minus the
//               process start in whole seconds)
//   kind        Figure (changes printed signed) or Time (changes printed unsigned)
//   group       the record group that prints it (1 to 9), 0 for none
//   column      its value column in that group, counted from 1
//   title       its column title in "Abs:" headers
//   otherTitle  its column title in "Ref:", "Rel:" and "Chn:" headers
#pragma once

// clang-format off
#define ZEMA_METRIC_CATALOGUE(X) \
  X(cb,                         Memory,      cb,                         None,             Figure, 0, 0, "", "") \
  X(PageFaultCount,             Memory,      PageFaultCount,             None,             Figure, 2, 1, "PageFaultCount(Number)", "PageFaultCount(Number)") \
  X(PeakWorkingSetSize,         Memory,      PeakWorkingSetSize,         Megabytes,        Figure, 4, 1, "PeakWorkingSetSize(MB)", "PeakWorkingSetSize(MB)") \
  X(WorkingSetSize,             Memory,      WorkingSetSize,             Megabytes,        Figure, 4, 2, "WorkingSetSize(MB)", "WorkingSetSize(MB)") \
  X(QuotaPeakPagedPoolUsage,    Memory,      QuotaPeakPagedPoolUsage,    Megabytes,        Figure, 3, 2, "QuotaPeakPagedPoolUsage(MB)", "QuotaPeakPagedPoolUsage(MB)") \
  X(QuotaPagedPoolUsage,        Memory,      QuotaPagedPoolUsage,        Megabytes,        Figure, 3, 1, "QuotaPagedPoolUsage(MB)", "QuotaPagedPoolUsage(MB)") \
  X(QuotaPeakNonPagedPoolUsage, Memory,      QuotaPeakNonPagedPoolUsage, Megabytes,        Figure, 3, 4, "QuotaPeakNonPagedPoolUsage(MB)", "QuotaPeakNonPagedPoolUsage(MB)") \
  X(QuotaNonPagedPoolUsage,     Memory,      QuotaNonPagedPoolUsage,     Megabytes,        Figure, 3, 3, "QuotaNonPagedPoolUsage(MB)", "QuotaNonPagedPoolUsage(MB)") \
  X(PagefileUsage,              Memory,      PagefileUsage,              Megabytes,        Figure, 2, 2, "PagefileUsage(MB)", "PagefileUsage(MB)") \
  X(PeakPagefileUsage,          Memory,      PeakPagefileUsage,          Megabytes,        Figure, 2, 3, "PeakPagefileUsage(MB)", "PeakPagefileUsage") \
  X(PrivateUsage,               Memory,      PrivateUsage,               Megabytes,        Figure, 4, 3, "PrivateUsage(MB)", "PrivateUsage(MB)") \
  X(cb2,                        Performance, cb,                         None,             Figure, 0, 0, "", "") \
  X(CommitTotal,                Performance, CommitTotal,                None,             Figure, 6, 1, "CommitTotal(PageNumber)", "CommitTotal(PageNumber)") \
  X(CommitLimit,                Performance, CommitLimit,                None,             Figure, 6, 2, "CommitLimit(PageNumber)", "CommitLimit(PageNumber)") \
  X(CommitPeak,                 Performance, CommitPeak,                 None,             Figure, 6, 3, "CommitPeak(PageNumber)", "CommitPeak(PageNumber)") \
  X(PhysicalTotal,              Performance, PhysicalTotal,              PagesToMegabytes, Figure, 7, 1, "PhysicalTotal(MB/Page)", "PhysicalTotal(MB/Page)") \
  X(PhysicalAvailable,          Performance, PhysicalAvailable,          PagesToMegabytes, Figure, 7, 2, "PhysicalAvailable(MB/Page)", "PhysicalAvailable(MB)") \
  X(SystemCache,                Performance, SystemCache,                PagesToMegabytes, Figure, 7, 3, "SystemCache(MB)", "SystemCache(MB)") \
  X(KernelTotal,                Performance, KernelTotal,                PagesToMegabytes, Figure, 8, 1, "KernelTotal(MB/Page)", "KernelTotal(MB/Page)") \
  X(KernelPaged,                Performance, KernelPaged,                PagesToMegabytes, Figure, 8, 2, "KernelPaged(MB)", "KernelPaged(MB)") \
  X(KernelNonpaged,             Performance, KernelNonpaged,             PagesToMegabytes, Figure, 8, 3, "KernelNonpaged(MB)", "KernelNonpaged(MB)") \
  X(PageSize,                   Performance, PageSize,                   Kilobytes,        Figure, 8, 4, "PageSize(KB)", "PageSize(KB)") \
  X(HandleCount,                Performance, HandleCount,                None,             Figure, 9, 3, "HandleCount(Number)", "HandleCount(Number)") \
  X(ProcessCount,               Performance, ProcessCount,               None,             Figure, 9, 1, "ProcessCount(Number)", "ProcessCount(Number)") \
  X(ThreadCount,                Performance, ThreadCount,                None,             Figure, 9, 2, "ThreadCount(Number)", "ThreadCount(Number)") \
  X(Sys_MemoryLoad,             Status,      dwMemoryLoad,               None,             Figure, 5, 1, "MemoryLoad(%)", "MemoryLoad(%)") \
  X(Sys_TotalPhys,              Status,      ullTotalPhys,               Megabytes,        Figure, 5, 2, "TotalPhys(MB)", "TotalPhys(MB)") \
  X(Sys_AvailPhys,              Status,      ullAvailPhys,               Megabytes,        Figure, 5, 3, "AvailPhys(MB)", "AvailPhys(MB)") \
  X(Sys_TotalPageFile,          Status,      ullTotalPageFile,           Megabytes,        Figure, 5, 4, "TotalPageFile(MB)", "TotalPageFile(MB)") \
  X(Sys_AvailPageFile,          Status,      ullAvailPageFile,           Megabytes,        Figure, 5, 5, "AvailPageFile(MB)", "AvailPageFile(MB)") \
  X(Sys_TotalVirtual,           Status,      ullTotalVirtual,            Megabytes,        Figure, 5, 6, "TotalVirtual(MB)", "TotalVirtual(MB)") \
  X(Sys_AvailVirtual,           Status,      ullAvailVirtual,            Megabytes,        Figure, 5, 7, "AvailVirtual(MB)", "AvailVirtual(MB)") \
  X(ElapsedTime,                Times,       SystemTime,                 Elapsed,          Time,   1, 4, "Elapsed Time(s)", "Elapsed Time(s)") \
  X(CPU_UserTime,               Times,       UserTime,                   Seconds,          Time,   1, 3, "User Time(s)", "User Time(s)") \
  X(CPU_KernelTime,             Times,       KernelTime,                 Seconds,          Time,   1, 2, "Kernel Time(s)", "Kernel Time(s)")
// clang-format on
