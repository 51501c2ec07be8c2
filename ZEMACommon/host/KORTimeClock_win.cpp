// Win32 implementation of the wall clock's platform calls. Only Win32 (and C
// runtime) calls live here.
#include "ZEMACommon/base/WindowsInclude.h"

#include <ctime>

#include "ZEMACommon/host/KORTimeClock.h"
#include "ZEMACommon/os/FileTime.h"

namespace zema::platform {

void utcNow(std::int64_t& seconds, std::int32_t& microseconds) {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t units =
      unpackFileTime(now) - kSecondsFrom1601To1970 * kFileTimeUnitsPerSecond;  // since 1970
  seconds = static_cast<std::int64_t>(units / kFileTimeUnitsPerSecond);
  microseconds = static_cast<std::int32_t>(units % kFileTimeUnitsPerSecond / 10);
}

std::int64_t localOffsetSeconds(std::int64_t utcSeconds) {
  const auto when = static_cast<std::time_t>(utcSeconds);
  std::tm fields{};
  if (localtime_s(&fields, &when) != 0) {
    return 0;
  }
  // The local fields read as UTC, minus the moment itself.
  return static_cast<std::int64_t>(_mkgmtime(&fields)) - utcSeconds;
}

}  // namespace zema::platform
