// FILETIME: a count of 100-ns units since 1 January 1601 (UTC), split into
// two 32-bit halves. The one place that packs and unpacks it.
#pragma once

#include <cstdint>

#include "ZEMACommon/os/WindowsStatus.h"

namespace zema {

inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;  // 100-ns units
// From 1601-01-01 to the Unix epoch, 1970-01-01 (UTC), whole seconds.
inline constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600ULL;

constexpr FILETIME packFileTime(std::uint64_t units) {
  return FILETIME{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
}

constexpr std::uint64_t unpackFileTime(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace zema
