// POSIX implementation of the wall clock's platform calls. Only POSIX calls
// live here.
#include <time.h>

#include "ZEMACommon/host/KORTimeClock.h"

namespace zema::platform {

void utcNow(std::int64_t& seconds, std::int32_t& microseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  microseconds = static_cast<std::int32_t>(now.tv_nsec / 1000);
}

std::int64_t localOffsetSeconds(std::int64_t utcSeconds) {
  const auto when = static_cast<time_t>(utcSeconds);
  tm fields{};
  if (localtime_r(&when, &fields) == nullptr) {
    return 0;
  }
  return fields.tm_gmtoff;
}

}  // namespace zema::platform
