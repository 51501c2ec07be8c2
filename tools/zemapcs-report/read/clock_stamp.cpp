#include "read/clock_stamp.h"

namespace zemapcs_report {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits(std::string_view text, std::size_t begin, std::size_t count) {
  for (std::size_t i = begin; i < begin + count; ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

int two(std::string_view text, std::size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); }

// True when `text` is exactly a stamp without its ",".
bool is_stamp_body(std::string_view text) {
  if (text.size() != 8 && text.size() != 12 && text.size() != 15) return false;
  if (!digits(text, 0, 2) || text[2] != ':' || !digits(text, 3, 2) || text[5] != ':' ||
      !digits(text, 6, 2)) {
    return false;
  }
  return text.size() == 8 || (text[8] == '.' && digits(text, 9, text.size() - 9));
}

}  // namespace

std::size_t stamp_length_at(std::string_view text) {
  for (std::size_t length : {kLongestStampLength, std::size_t{13}, kShortestStampLength}) {
    if (text.size() >= length && text[length - 1] == ',' && is_stamp_body(text.substr(0, length - 1))) {
      return length;
    }
  }
  return 0;
}

std::size_t stamp_length_before(std::string_view text, std::size_t begin, std::size_t end) {
  for (std::size_t length : {kLongestStampLength, std::size_t{13}, kShortestStampLength}) {
    if (end < begin + length || end > text.size()) continue;
    std::string_view candidate = text.substr(end - length, length);
    if (candidate.back() == ',' && is_stamp_body(candidate.substr(0, length - 1))) return length;
  }
  return 0;
}

std::optional<StampTime> parse_stamp(std::string_view stamp) {
  if (!is_stamp_body(stamp)) return std::nullopt;
  return stamp_time_of(stamp);
}

StampTime stamp_time_of(std::string_view stamp) {
  StampTime time;
  std::int64_t seconds =
      std::int64_t{two(stamp, 0)} * 3600 + std::int64_t{two(stamp, 3)} * 60 + two(stamp, 6);
  std::int64_t micros = 0;
  if (stamp.size() > 8) {
    time.fraction_digits = static_cast<int>(stamp.size() - 9);
    for (std::size_t i = 9; i < stamp.size(); ++i) micros = micros * 10 + (stamp[i] - '0');
    for (int i = time.fraction_digits; i < 6; ++i) micros *= 10;
  }
  time.micros_of_day = seconds * kMicrosPerSecond + micros;
  return time;
}

std::int64_t StampClock::add(const StampTime& stamp) {
  std::int64_t now = days_micros_ + stamp.micros_of_day;
  if (started_ && now < last_ - kMicrosPerDay / 2) {
    days_micros_ += kMicrosPerDay;
    now += kMicrosPerDay;
  }
  started_ = true;
  last_ = now;
  return now;
}

}  // namespace zemapcs_report
