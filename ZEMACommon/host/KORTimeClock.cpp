#include "ZEMACommon/host/KORTimeClock.h"

#include <atomic>

#include "ZEMACommon/base/ForkHooks.h"

namespace zema {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// The offset is refreshed when this period of UTC changes: zones change
// their offset at whole quarter hours of UTC.
constexpr std::int64_t kRefreshSeconds = 900;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

// The kept offset with the period it was taken in, in one word, so a reader
// never sees one without the other: the period (signed) in the high 40 bits,
// the offset in seconds (signed, well inside +-2^23) in the low 24.
// 0: nothing kept yet (period 0 is 1970's first quarter hour).
std::atomic<std::uint64_t> keptOffset{0};

constexpr int kOffsetBits = 24;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

std::uint64_t pack(std::int64_t period, std::int64_t offsetSeconds) {
  return (static_cast<std::uint64_t>(period) << kOffsetBits) |
         (static_cast<std::uint64_t>(offsetSeconds) & kOffsetMask);
}

std::int64_t periodOf(std::uint64_t kept) {
  return static_cast<std::int64_t>(kept) >> kOffsetBits;  // arithmetic shift
}

std::int64_t offsetOf(std::uint64_t kept) {
  const auto low = static_cast<std::int64_t>(kept & kOffsetMask);
  return low >= (std::int64_t{1} << (kOffsetBits - 1)) ? low - (std::int64_t{1} << kOffsetBits)
                                                       : low;
}

std::int64_t offsetAt(std::int64_t utcSeconds) {
  const std::int64_t period = floorDiv(utcSeconds, kRefreshSeconds);
  const std::uint64_t kept = keptOffset.load(std::memory_order_acquire);
  // A forked child keeps what it inherited (see KORTimeClock.h).
  if (kept != 0 && (periodOf(kept) == period || platform::forkGeneration() != 0)) {
    return offsetOf(kept);
  }
  // Two threads may both refresh at a period's start: they store the same.
  const std::int64_t offset = platform::localOffsetSeconds(utcSeconds);
  keptOffset.store(pack(period, offset), std::memory_order_release);
  return offset;
}

// Taken at load, on the loading thread, so that a child forked before the
// first stamp has an offset too.
struct KeptAtLoad {
  KeptAtLoad() {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    platform::utcNow(seconds, microseconds);
    offsetAt(seconds);
  }
};
const KeptAtLoad keptAtLoad;

void twoDigits(char* out, std::int64_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

LocalClockTime localClockNow() {
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;
  platform::utcNow(seconds, microseconds);
  return LocalClockTime{seconds + offsetAt(seconds), microseconds};
}

int formatTimeOfDay(const LocalClockTime& time, int fractionDigits, char* out) {
  std::int64_t ofDay = time.localSeconds - floorDiv(time.localSeconds, kSecondsPerDay) * kSecondsPerDay;
  twoDigits(out, ofDay / 3600);
  out[2] = ':';
  twoDigits(out + 3, ofDay / 60 % 60);
  out[5] = ':';
  twoDigits(out + 6, ofDay % 60);
  int length = 8;
  if (fractionDigits == 3 || fractionDigits == 6) {
    out[length++] = '.';
    std::int32_t fraction = time.microseconds;
    int divisor = 100'000;
    for (int digit = 0; digit < fractionDigits; ++digit) {
      out[length++] = static_cast<char>('0' + fraction / divisor % 10);
      divisor /= 10;
    }
  }
  return length;
}

}  // namespace zema
