#include "read/clock_stamp.h"

#include "read/byte_words.h"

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

// The bytes of `text` in `lanes` (bit masks of whole bytes of a word, as
// byte_words::load_lanes() orders them) set to '0', so that a test that
// every byte is a digit passes over them.
constexpr std::uint64_t digit_lanes(std::uint64_t word, std::uint64_t lanes) {
  return (word & ~lanes) | (byte_words::every_byte('0') & lanes);
}

// Byte `i` of a word as load_lanes() orders them, set to `c`.
constexpr std::uint64_t lane(int i, unsigned char c) { return std::uint64_t{c} << (8 * i); }

// "HH:MM:SS" in `word` (load_lanes()): ':' at 2 and 5, digits elsewhere.
bool is_clock_word(std::uint64_t word) {
  constexpr std::uint64_t kColonLanes = lane(2, 0xFF) | lane(5, 0xFF);
  constexpr std::uint64_t kColons = lane(2, ':') | lane(5, ':');
  return (word & kColonLanes) == kColons && byte_words::all_digits(digit_lanes(word, kColonLanes));
}

// ".uuuuuu," in `word`.
bool is_micros_word(std::uint64_t word) {
  constexpr std::uint64_t kEndLanes = lane(0, 0xFF) | lane(7, 0xFF);
  constexpr std::uint64_t kEnds = lane(0, '.') | lane(7, ',');
  return (word & kEndLanes) == kEnds && byte_words::all_digits(digit_lanes(word, kEndLanes));
}

// The figure of the `count` digits from byte `first` of `word`.
std::int64_t digits_of(std::uint64_t word, int first, int count) {
  std::int64_t value = 0;
  for (int i = first; i < first + count; ++i) value = value * 10 + static_cast<std::int64_t>((word >> (8 * i)) & 0xFF) - '0';
  return value;
}

// The seconds of the day of a clock word.
std::int64_t seconds_of(std::uint64_t clock) {
  return digits_of(clock, 0, 2) * 3600 + digits_of(clock, 3, 2) * 60 + digits_of(clock, 6, 2);
}

// True when `text` is exactly a stamp without its ",".
bool is_stamp_body(std::string_view text) {
  if (text.size() != 8 && text.size() != 12 && text.size() != 15) return false;
  if (!is_clock_word(byte_words::load_lanes(text.data()))) return false;
  return text.size() == 8 || (text[8] == '.' && digits(text, 9, text.size() - 9));
}

}  // namespace

std::size_t stamp_length_at(std::string_view text) {
  StampTime time;
  return read_stamp_at(text, time);
}

std::size_t read_stamp_at(std::string_view text, StampTime& time) {
  if (text.size() < kShortestStampLength) return 0;
  const std::uint64_t clock = byte_words::load_lanes(text.data());
  if (!is_clock_word(clock)) return 0;
  // The byte after "HH:MM:SS" tells the three lengths apart.
  std::size_t length = kShortestStampLength;
  std::int64_t micros = 0;
  int fraction_digits = 0;
  if (text[8] == '.' && text.size() >= kLongestStampLength &&
      is_micros_word(byte_words::load_lanes(text.data() + 8))) {
    length = kLongestStampLength;
    micros = digits_of(byte_words::load_lanes(text.data() + 8), 1, 6);
    fraction_digits = 6;
  } else if (text[8] == '.' && text.size() >= 13 && text[12] == ',' && digits(text, 9, 3)) {
    length = 13;
    micros = digits_of(byte_words::load_lanes(text.data() + 5), 4, 3) * 1000;
    fraction_digits = 3;
  } else if (text[8] != ',') {
    return 0;
  }
  time.micros_of_day = seconds_of(clock) * kMicrosPerSecond + micros;
  time.fraction_digits = fraction_digits;
  return length;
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
