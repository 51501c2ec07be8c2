// The wall clock behind KORTime and the trace stamps: UTC now, to the
// microsecond, and local time as UTC plus a UTC offset that the module keeps.
//
// The C library's local-time conversion takes a process-wide zone lock. A
// child forked while another thread of the parent held that lock would wait
// on it for ever, so the child never converts: it uses the offset it
// inherited. The parent (any process that has not forked) refreshes the
// offset when the quarter hour of UTC changes, which catches every
// daylight-saving change on the next stamp.
#pragma once

#include <cstdint>

namespace zema {

struct LocalClockTime {
  std::int64_t localSeconds = 0;  // seconds since 1970-01-01 00:00, local calendar
  std::int32_t microseconds = 0;  // 0 to 999999
};

// The local time now, from the kept offset.
LocalClockTime localClockNow();

// Hours, minutes and seconds of a local time: "HH:MM:SS", then "." and the
// first `fractionDigits` digits of the microseconds (3 or 6; 0: none). The
// text is written to `out`, which holds at least kMaxClockTextBytes; returns
// its length.
inline constexpr int kMaxClockTextBytes = 16;
int formatTimeOfDay(const LocalClockTime& time, int fractionDigits, char* out);

namespace platform {
// Implemented once per platform (KORTimeClock_posix.cpp, KORTimeClock_win.cpp).
// UTC now: seconds since 1970 and the microseconds within the second.
void utcNow(std::int64_t& seconds, std::int32_t& microseconds);
// The local zone's offset from UTC, in seconds, at the given UTC second; may
// take the C library's zone lock.
std::int64_t localOffsetSeconds(std::int64_t utcSeconds);
}  // namespace platform

}  // namespace zema
