// Eight bytes of a line at a time, in one 64-bit word: most fields and
// fixed texts of a trace line are short, so a test of a whole word costs
// less than a byte loop or a call to memcmp or memchr per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zemapcs_report::byte_words {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// `c` in every byte of a word.
constexpr std::uint64_t every_byte(unsigned char c) { return kEachByte * c; }

// The 8 bytes at `p` as they lie in memory (any alignment): for equality
// tests, where the byte order does not matter.
inline std::uint64_t load(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline std::uint32_t load4(const char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The 8 bytes at `p` with byte i of memory in bits 8 * i to 8 * i + 7, on
// either byte order: for tests that find where a byte lies.
inline std::uint64_t load_lanes(const char* p) {
  std::uint64_t word = load(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Bit 8 * i + 7 set where byte i of `word` is `c`, and only there: the
// sum of the low seven bits cannot carry into the next byte.
constexpr std::uint64_t bytes_equal_to(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t kLow7 = ~kHighBits;
  const std::uint64_t x = word ^ every_byte(c);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// True when every byte of `word` is '0' to '9'. Byte by byte, b + 0x46 has
// its high bit set from ':' to 0xB9, and b - '0' below '0' and from 0xB0
// up; a carry or borrow into the next byte comes only from a byte that
// failed already.
constexpr bool all_digits(std::uint64_t word) {
  return (((word + every_byte(0x46)) | (word - every_byte('0'))) & kHighBits) == 0;
}

// The place of the lowest set bit of `bits` (not 0).
inline int lowest_bit(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#else
  int n = 0;
  while ((bits & 1) == 0) {
    bits >>= 1;
    ++n;
  }
  return n;
#endif
}

// The `n` bytes at `a` and `b` are equal. Inlined, with `n` known, this is
// one or two word compares for the texts of a trace line.
inline bool equal_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load(a + i) != load(b + i)) return false;
    }
    // The last 8 bytes, overlapping the words before when n is no multiple of 8.
    return load(a + n - 8) == load(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace zemapcs_report::byte_words
