/*
 * Turns raw microsecond, megabyte and byte counts into short display text. Durations pick their
 * unit by thresholds set where the rounded text would spill into the next unit, then go to a
 * helper for three significant digits or for minutes and hours.
 */
#include "model/units.h"

#include <cstdio>

namespace zemapcs_report {
namespace {

constexpr std::uint64_t kMicrosPerMilli = 1000;
constexpr std::uint64_t kMicrosPerSec = 1000000;

// `value` / `unit` with three significant digits: "1.24", "12.3", "250".
std::string three_digits(std::uint64_t value, std::uint64_t unit) {
  // The limits sit at the rounding points, not at 10 and 100: 9.996 would print as "10.00" with
  // two decimals, so it takes the next branch and gives "10.0".
  const double scaled = static_cast<double>(value) / static_cast<double>(unit);
  char text[32];
  if (scaled < 9.995) {
    std::snprintf(text, sizeof text, "%.2f", scaled);
  } else if (scaled < 99.95) {
    std::snprintf(text, sizeof text, "%.1f", scaled);
  } else {
    std::snprintf(text, sizeof text, "%.0f", scaled);
  }
  return text;
}

std::string two_digits(std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A minute or more, to the second or, past an hour, to the minute.
std::string minutes_and_more(std::uint64_t seconds) {
  // Whatever is below the last unit shown is dropped, not rounded: 10979 seconds give "3 h 02
  // min", though 59 seconds remain.
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + two_digits(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + two_digits(seconds / 60 % 60) + " min";
}

}  // namespace

std::string human_duration(std::int64_t micros, bool whole_seconds) {
  const bool negative = micros < 0;
  // Negating after the cast to unsigned keeps the lowest int64 value defined, where negating the
  // signed value would overflow.
  const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  std::string text = negative ? "-" : "";
  if (whole_seconds) {
    const std::uint64_t seconds = m / kMicrosPerSec;
    return text + (seconds < 60 ? std::to_string(seconds) + " s" : minutes_and_more(seconds));
  }
  // Round to the unit shown before choosing it, so 999.9 ms reads "1.00 s".
  if (m < kMicrosPerMilli) return text + std::to_string(m) + " \xC2\xB5s";
  if (m < 999500) return text + three_digits(m, kMicrosPerMilli) + " ms";
  if (m < 59995000) return text + three_digits(m, kMicrosPerSec) + " s";
  // Adding half a second rounds to the nearest second: 59995000 µs becomes 60 s and reads "1 min
  // 00 s", not "60.0 s".
  return text + minutes_and_more((m + kMicrosPerSec / 2) / kMicrosPerSec);
}

std::string human_megabytes(std::int64_t megabytes) { return std::to_string(megabytes) + " MB"; }

std::string human_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMB = std::uint64_t{1024} * 1024;
  char text[32];
  const double mb = static_cast<double>(bytes) / static_cast<double>(kMB);
  if (bytes < 10 * kMB) {
    std::snprintf(text, sizeof text, "%.1f MB", mb);
  } else if (bytes < 10240 * kMB) {
    std::snprintf(text, sizeof text, "%.0f MB", mb);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", mb / 1024);
  }
  return text;
}

}  // namespace zemapcs_report
