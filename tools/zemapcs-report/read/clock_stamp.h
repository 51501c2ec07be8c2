// The clock stamp that leads a library line: "HH:MM:SS," in whole seconds,
// or with a fraction, "HH:MM:SS.mmm," (milliseconds) or "HH:MM:SS.uuuuuu,"
// (microseconds); and the running time of a trace made from its stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zemapcs_report {

inline constexpr std::size_t kShortestStampLength = 9;  // "HH:MM:SS,"
inline constexpr std::size_t kLongestStampLength = 16;  // "HH:MM:SS.uuuuuu,"

// Length of the stamp, its "," included, that `text` starts with; 0 when it
// starts with none.
std::size_t stamp_length_at(std::string_view text);

// Length of a stamp, its "," included, that ends right before `end` in
// `text` (the longest that fits, not reaching before `begin`); 0 when none.
std::size_t stamp_length_before(std::string_view text, std::size_t begin, std::size_t end);

// A stamp's time of day.
struct StampTime {
  std::int64_t micros_of_day = 0;  // microseconds since local midnight
  int fraction_digits = 0;         // 0 (whole seconds), 3 or 6
};

// Reads a stamp without its ",": "09:41:07", "09:41:07.250",
// "09:41:07.250123". Anything else gives nullopt.
std::optional<StampTime> parse_stamp(std::string_view stamp);
// The same for a stamp already known to be one (stamp_length_at found it).
StampTime stamp_time_of(std::string_view stamp);
// stamp_length_at(), and the stamp's time into `time` when there is one:
// the stamp's bytes read once, at their fixed places.
std::size_t read_stamp_at(std::string_view text, StampTime& time);

// The time of one input, in microseconds since the midnight before its first
// stamp. Stamps carry no date: a stamp far below the one before (more than
// half a day) has passed midnight and counts a day more; one a little below
// it comes from a clock set back and is taken as it is.
class StampClock {
 public:
  std::int64_t add(const StampTime& stamp);

 private:
  bool started_ = false;
  std::int64_t days_micros_ = 0;
  std::int64_t last_ = 0;
};

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosPerDay = std::int64_t{24} * 3600 * kMicrosPerSecond;

}  // namespace zemapcs_report
