// The Windows process and memory status calls: the system's own. psapi's
// calls are taken through their kernel32 entry points (K32...), so the DLL
// needs no psapi.dll.
#include "ZEMACommon/os/StatusApi.h"

namespace zema {

bool prepareStatusSources() { return true; }  // the system asks for each figure directly

const StatusApi& systemStatusApi() {
  // Built on first use: the addresses of imported functions are known only
  // once the loader has bound the imports, and module load (Module.cpp) asks
  // for the table while other translation units may not be initialised yet.
  static const StatusApi api{
      ::K32GetProcessMemoryInfo, ::K32GetPerformanceInfo, ::GlobalMemoryStatusEx,
      ::GetProcessTimes,         ::GetSystemTimeAsFileTime, ::FileTimeToSystemTime,
      ::GetCurrentProcess,
  };
  return api;
}

}  // namespace zema
