// The parser's word-at-a-time scans against the plain byte-by-byte rule
// they stand for: every byte value that matters (the separator, its
// neighbours, line ends, bytes with the high bit) at every offset of a
// word and of a long line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "read/byte_words.h"
#include "read/clock_stamp.h"
#include "read/fields.h"

namespace zemapcs_report {
namespace {

// Bytes that sit next to the ones the scans look for, in value or in bits.
const std::vector<unsigned char>& probe_bytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b;
    for (int c = 0; c < 256; ++c) b.push_back(static_cast<unsigned char>(c));
    return b;
  }();
  return bytes;
}

std::uint64_t word_of(const std::string& bytes) { return byte_words::load_lanes(bytes.data()); }

TEST(ByteWordsTest, EqualBytesAreFoundInEveryLane) {
  for (unsigned char filler : {'a', ',', '\0', '\xff', '+', '-'}) {
    for (unsigned char c : probe_bytes()) {
      for (int lane = 0; lane < 8; ++lane) {
        std::string bytes(8, static_cast<char>(filler));
        bytes[lane] = static_cast<char>(c);
        std::uint64_t expected = 0;
        for (int i = 0; i < 8; ++i) {
          if (static_cast<unsigned char>(bytes[i]) == ',') expected |= std::uint64_t{0x80} << (8 * i);
        }
        ASSERT_EQ(byte_words::bytes_equal_to(word_of(bytes), ','), expected)
            << int{c} << " in lane " << lane << " among " << int{filler};
      }
    }
  }
}

TEST(ByteWordsTest, DigitsAreToldInEveryLane) {
  for (unsigned char filler : {'0', '5', '9'}) {
    for (unsigned char c : probe_bytes()) {
      for (int lane = 0; lane < 8; ++lane) {
        std::string bytes(8, static_cast<char>(filler));
        bytes[lane] = static_cast<char>(c);
        ASSERT_EQ(byte_words::all_digits(word_of(bytes)), c >= '0' && c <= '9')
            << int{c} << " in lane " << lane << " among " << filler;
      }
    }
  }
}

TEST(ByteWordsTest, EqualBytesTellEveryDifferingByte) {
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string a(n, 'x');
    EXPECT_TRUE(byte_words::equal_bytes(a.data(), a.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string b = a;
      b[at] = 'y';
      EXPECT_FALSE(byte_words::equal_bytes(a.data(), b.data(), n)) << n << " at " << at;
    }
  }
}

// The plain rule: the fields between the ",", the first N of them, and
// N + 1 as the count when there are more.
template <std::size_t N>
void expect_split_like_bytes(std::string_view text) {
  std::vector<std::string_view> expected;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      expected.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  const Fields<N> fields(text);
  const std::size_t count = expected.size() > N ? N + 1 : expected.size();
  ASSERT_EQ(fields.count(), count) << text;
  for (std::size_t i = 0; i < count && i < N; ++i) {
    ASSERT_EQ(fields[i], expected[i]) << text << " field " << i;
    ASSERT_EQ(fields.from(i), text.substr(static_cast<std::size_t>(expected[i].data() - text.data()))) << text;
  }
}

// Every byte value at every offset of a long line, alone and next to a
// separator, split as the byte-by-byte rule splits it; the line starts at
// every offset of an aligned word.
TEST(FieldsTest, SplitsLikeTheByteRuleWithAnyByteAtAnyOffset) {
  constexpr std::size_t kLength = 41;
  for (std::size_t lead = 0; lead < 8; lead += 3) {
    for (unsigned char c : probe_bytes()) {
      for (std::size_t at = 0; at < kLength; ++at) {
        std::string buffer(lead, '#');
        std::string line = "ab,cdefghijk,lmnopqrstuvwxyz0123,456789,AB";
        line.resize(kLength, 'z');
        line[at] = static_cast<char>(c);
        buffer += line;
        const std::string_view text = std::string_view(buffer).substr(lead);
        expect_split_like_bytes<13>(text);
        expect_split_like_bytes<3>(text);
        expect_split_like_bytes<6>(text.substr(0, at));
      }
    }
  }
}

TEST(FieldsTest, CountsEveryNumberOfSeparators) {
  for (std::size_t commas = 0; commas < 20; ++commas) {
    for (std::size_t gap = 0; gap < 10; ++gap) {
      std::string line;
      for (std::size_t i = 0; i < commas; ++i) line += std::string(gap, 'f') + ",";
      expect_split_like_bytes<13>(line);
      expect_split_like_bytes<1>(line);
    }
  }
}

// The plain rule for a stamp: "HH:MM:SS", then "," or "." and 3 or 6
// digits and ",", the longest that fits tried first.
std::size_t stamp_length_by_bytes(std::string_view text) {
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  auto body = [&](std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const bool ok = i == 2 || i == 5 ? text[i] == ':' : i == 8 ? text[i] == '.' : digit(i);
      if (!ok) return false;
    }
    return true;
  };
  for (std::size_t length : {std::size_t{16}, std::size_t{13}, std::size_t{9}}) {
    if (text.size() >= length && text[length - 1] == ',' && body(length - 1)) return length;
  }
  return 0;
}

std::int64_t micros_by_bytes(std::string_view stamp) {
  auto two = [&](std::size_t i) { return (stamp[i] - '0') * 10 + (stamp[i + 1] - '0'); };
  std::int64_t micros = (std::int64_t{two(0)} * 3600 + two(3) * 60 + two(6)) * kMicrosPerSecond;
  std::int64_t fraction = 0;
  std::size_t digits = 0;
  for (std::size_t i = 9; i + 1 < stamp.size(); ++i, ++digits) fraction = fraction * 10 + (stamp[i] - '0');
  for (; digits < 6 && stamp.size() > 9; ++digits) fraction *= 10;
  return micros + fraction;
}

// Each stamp shape with every byte value at every place, and cut at every
// length: read as the byte rule reads it, with the same time.
TEST(StampWordsTest, ReadsLikeTheByteRuleWithAnyByteAtAnyPlace) {
  for (const std::string base : {"23:59:58,X", "07:41:09.250,X", "19:08:34.477979,X", "00:00:00.000000,"}) {
    for (unsigned char c : probe_bytes()) {
      for (std::size_t at = 0; at < base.size(); ++at) {
        std::string line = base;
        line[at] = static_cast<char>(c);
        for (std::size_t size = 0; size <= line.size(); ++size) {
          const std::string_view text = std::string_view(line).substr(0, size);
          StampTime time;
          const std::size_t length = read_stamp_at(text, time);
          ASSERT_EQ(length, stamp_length_by_bytes(text)) << text;
          ASSERT_EQ(stamp_length_at(text), length) << text;
          if (length == 0) continue;
          ASSERT_EQ(time.micros_of_day, micros_by_bytes(text.substr(0, length))) << text;
          ASSERT_EQ(time.fraction_digits, length == 16 ? 6 : length == 13 ? 3 : 0) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zemapcs_report
