// The process's creation time from its start in clock ticks after boot
// (/proc/self/stat starttime) and the boot time as the clocks give it now.
//
// The boot time is CLOCK_REALTIME - CLOCK_BOOTTIME, to the nanosecond (the
// btime of /proc/stat is truncated to whole seconds and would put a start up
// to 1 s early). The kernel truncates the start to whole ticks, so the
// creation lies within the start's tick: the end of that tick is taken, and
// never a moment later than now. The result is thus never before the second
// in which the process was created, and never after the moment of reading.
// A pure function, for the tests; the status calls give it the clocks.
#pragma once

#include <cstdint>

namespace zema {
namespace linux_counters {

struct ClockReadings {
  std::int64_t realtimeNs = 0;  // CLOCK_REALTIME, ns since 1970
  std::int64_t boottimeNs = 0;  // CLOCK_BOOTTIME, ns since boot, read with it
};

// The creation time in ns since 1970; 0 when the figures cannot give one.
std::int64_t creationTimeNs(std::uint64_t startTicks, std::uint64_t ticksPerSecond,
                            const ClockReadings& now) noexcept;

}  // namespace linux_counters
}  // namespace zema
