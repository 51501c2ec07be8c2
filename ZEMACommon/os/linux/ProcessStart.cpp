#include "ZEMACommon/os/linux/ProcessStart.h"

#include <limits>

namespace zema {
namespace linux_counters {

std::int64_t creationTimeNs(std::uint64_t startTicks, std::uint64_t ticksPerSecond,
                            const ClockReadings& now) noexcept {
  constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
  if (ticksPerSecond == 0 || now.boottimeNs < 0 || now.realtimeNs < now.boottimeNs) {
    return 0;
  }
  // The end of the start's tick, in ns after boot, without overflow for any
  // tick count a running system can have (2^63 ns is 292 years).
  const std::uint64_t wholeSeconds = (startTicks + 1) / ticksPerSecond;
  const std::uint64_t restTicks = (startTicks + 1) % ticksPerSecond;
  if (wholeSeconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) /
                         kNsPerSecond / 2) {
    return 0;
  }
  const auto tickEndNs = static_cast<std::int64_t>(wholeSeconds * kNsPerSecond +
                                                   restTicks * kNsPerSecond / ticksPerSecond) -
                         1;
  const std::int64_t bootNs = now.realtimeNs - now.boottimeNs;
  const std::int64_t creationNs = bootNs + tickEndNs;
  return creationNs < now.realtimeNs ? creationNs : now.realtimeNs;
}

}  // namespace linux_counters
}  // namespace zema
