// ZEMACommon: records the resource footprint of the process at points of the
// host's choosing, as comma-separated records on two trace channels.
//
//   ZemalinkPCSTracker::Init(2, "Viewer", "Open", PCSMark_In, "start");
//   ...
//   ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Viewer", "Load", PCSMark_Out, "model");
//
// The basic channel (ZEMAPCS) carries the start line and the memory-limit
// probe's status and warnings; the detailed channel (ZEMAPCSDETAILED) carries
// the records. Every operation may be called from any thread; calls are
// serialised.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "ZEMACommon needs C++17 or later (for example -std=c++17)"
#endif

#include <cstdint>

#include "ZEMACommon/Export.h"
#include "ZEMACommon/channels/ChannelObjects.h"  // the channel objects, tests and emitters
#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/KORUnicodeString.h"

// Where a tracker call stands in the caller's function. Any int value can be
// passed; values outside 0 to 2 print "?" as their mark.
enum ZEMAPCSTrackerMark : int {
  PCSMark_Neutral = 0,  // "|"
  PCSMark_In = 1,       // "=>"
  PCSMark_Out = 2,      // "<="
};

namespace zema {
struct TrackerAccess;
}

class ZEMACOMMON_API ZemalinkPCSTracker {
 public:
  // Copies nothing; returns the object assigned to.
  ZemalinkPCSTracker& operator=(const ZemalinkPCSTracker& other);

  // Once per module lifetime: clears the stored sets, applies the load limit
  // read at load, records the process start, writes the start line and the
  // header records, and takes the first reference point. Later calls do nothing.
  static void Init(int level, const char* className, const char* functionName,
                   ZEMAPCSTrackerMark mark, const char* information);
  // "Abs:" records: the absolute figures now.
  static void PCSTop_AbsGen(int level, const char* className, const char* functionName,
                            ZEMAPCSTrackerMark mark, const char* information);
  // "Chn:" records: the change since the previous "Chn:" report or reference
  // point, whichever came last; this report becomes the next one's baseline.
  static void PCSTop_DeltaFromLastPCSTop(int level, const char* className,
                                         const char* functionName, ZEMAPCSTrackerMark mark,
                                         const char* information);
  // "Rel:" records: the change since the latest reference point.
  static void PCSTop_DeltaFromReference(int level, const char* className,
                                        const char* functionName, ZEMAPCSTrackerMark mark,
                                        const char* information);
  // "Ref:" records: takes and numbers a new reference point.
  static void PCSTop_ResetReference(int level, const char* className, const char* functionName,
                                    ZEMAPCSTrackerMark mark, const char* information);
  // Writes the process and machine status to the basic channel and warns when
  // the memory load or the page load reaches the user's limit. 1 when it
  // warned, else 0. Every report calls it first.
  static unsigned char ProbePhysicalMemoryLimit(int level, const char* className,
                                                const char* functionName,
                                                ZEMAPCSTrackerMark mark, const char* information);

 protected:
  ZemalinkPCSTracker();  // does nothing
  // Teardown: clears the reference number, the start time and both stored sets.
  ~ZemalinkPCSTracker();

 private:
  friend struct zema::TrackerAccess;

  // NOLINTBEGIN(bugprone-reserved-identifier): the names are the library's exported interface
  static std::uint32_t _ReferenceIndex;
  static KORUnicodeString _CUS_ReferenceIndex;
  static std::uint64_t _StartProcessTime;  // whole seconds since 1601-01-01 UTC
  static KORUnicodeString _CUS_StartProcessTime;  // "%Y-%m-%d %H:%M:%S", UTC
  static const char* _DefaultUserIdent;

  // The start set (_TopInit_) and the reference set (_TopRef_), one pair per
  // metric of the catalogue (sampling/MetricCatalogue.h), in its order. The
  // library defines them from the catalogue, so a pair missing here does not
  // compile there.
  static std::uint64_t _TopInit_cb, _TopRef_cb;
  static std::uint64_t _TopInit_PageFaultCount, _TopRef_PageFaultCount;
  static std::uint64_t _TopInit_PeakWorkingSetSize, _TopRef_PeakWorkingSetSize;
  static std::uint64_t _TopInit_WorkingSetSize, _TopRef_WorkingSetSize;
  static std::uint64_t _TopInit_QuotaPeakPagedPoolUsage, _TopRef_QuotaPeakPagedPoolUsage;
  static std::uint64_t _TopInit_QuotaPagedPoolUsage, _TopRef_QuotaPagedPoolUsage;
  static std::uint64_t _TopInit_QuotaPeakNonPagedPoolUsage, _TopRef_QuotaPeakNonPagedPoolUsage;
  static std::uint64_t _TopInit_QuotaNonPagedPoolUsage, _TopRef_QuotaNonPagedPoolUsage;
  static std::uint64_t _TopInit_PagefileUsage, _TopRef_PagefileUsage;
  static std::uint64_t _TopInit_PeakPagefileUsage, _TopRef_PeakPagefileUsage;
  static std::uint64_t _TopInit_PrivateUsage, _TopRef_PrivateUsage;
  static std::uint64_t _TopInit_cb2, _TopRef_cb2;
  static std::uint64_t _TopInit_CommitTotal, _TopRef_CommitTotal;
  static std::uint64_t _TopInit_CommitLimit, _TopRef_CommitLimit;
  static std::uint64_t _TopInit_CommitPeak, _TopRef_CommitPeak;
  static std::uint64_t _TopInit_PhysicalTotal, _TopRef_PhysicalTotal;
  static std::uint64_t _TopInit_PhysicalAvailable, _TopRef_PhysicalAvailable;
  static std::uint64_t _TopInit_SystemCache, _TopRef_SystemCache;
  static std::uint64_t _TopInit_KernelTotal, _TopRef_KernelTotal;
  static std::uint64_t _TopInit_KernelPaged, _TopRef_KernelPaged;
  static std::uint64_t _TopInit_KernelNonpaged, _TopRef_KernelNonpaged;
  static std::uint64_t _TopInit_PageSize, _TopRef_PageSize;
  static std::uint64_t _TopInit_HandleCount, _TopRef_HandleCount;
  static std::uint64_t _TopInit_ProcessCount, _TopRef_ProcessCount;
  static std::uint64_t _TopInit_ThreadCount, _TopRef_ThreadCount;
  static std::uint64_t _TopInit_Sys_MemoryLoad, _TopRef_Sys_MemoryLoad;
  static std::uint64_t _TopInit_Sys_TotalPhys, _TopRef_Sys_TotalPhys;
  static std::uint64_t _TopInit_Sys_AvailPhys, _TopRef_Sys_AvailPhys;
  static std::uint64_t _TopInit_Sys_TotalPageFile, _TopRef_Sys_TotalPageFile;
  static std::uint64_t _TopInit_Sys_AvailPageFile, _TopRef_Sys_AvailPageFile;
  static std::uint64_t _TopInit_Sys_TotalVirtual, _TopRef_Sys_TotalVirtual;
  static std::uint64_t _TopInit_Sys_AvailVirtual, _TopRef_Sys_AvailVirtual;
  static std::uint64_t _TopInit_ElapsedTime, _TopRef_ElapsedTime;
  static std::uint64_t _TopInit_CPU_UserTime, _TopRef_CPU_UserTime;
  static std::uint64_t _TopInit_CPU_KernelTime, _TopRef_CPU_KernelTime;
  // NOLINTEND(bugprone-reserved-identifier)
};

// Marks the module as this library; returns 1.
extern "C" ZEMACOMMON_API int VARNOLD_PLX2_INTERNAL_ZEMACommon();
