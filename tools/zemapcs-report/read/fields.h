// A record's fields: the runs of bytes between the "," of a line, found in
// one pass over the line, sixteen bytes at a time where SSE2 compares them
// (every x86-64), then eight at a time in a word, then byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZEMACommon/TraceTexts.h"
#include "read/byte_words.h"

namespace zemapcs_report {

inline constexpr char kFieldSeparator = zema::text::kFieldSeparator[0];
static_assert(zema::text::kFieldSeparator.size() == 1);

// The first N fields of a text, and whether it has more. Only the starts of
// the fields are kept, and only those found are written: a split costs the
// bytes it reads, not the N fields it could hold.
template <std::size_t N>
class Fields {
 public:
  explicit Fields(std::string_view text);

  // The number of fields, or N + 1 when the text has more than N.
  std::size_t count() const { return count_; }
  // Field `i`, for i below count() and N.
  std::string_view operator[](std::size_t i) const {
    return {text_.data() + starts_[i], starts_[i + 1] - starts_[i] - 1};
  }
  // The text from field `i` to the end, its separators included.
  std::string_view from(std::size_t i) const {
    return {text_.data() + starts_[i], text_.size() - starts_[i]};
  }

 private:
  // Starts field `count_` past the separator at `at`; false once the
  // text has more than N fields.
  bool cut(std::size_t at) {
    starts_[count_++] = at + 1;
    return count_ <= N;
  }

  std::string_view text_;
  std::size_t count_ = 1;
  // starts_[i]: where field i begins; the field after the last "begins"
  // one past the end of the text. Unset past count_.
  std::array<std::size_t, N + 1> starts_;
};

template <std::size_t N>
Fields<N>::Fields(std::string_view text) : text_(text) {
  starts_[0] = 0;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i separators = _mm_set1_epi8(kFieldSeparator);
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
    for (; bits != 0; bits &= bits - 1) {
      if (!cut(at + static_cast<std::size_t>(byte_words::lowest_bit(bits)))) return;
    }
  }
#endif
  for (; at + 8 <= size; at += 8) {
    std::uint64_t bits = byte_words::bytes_equal_to(byte_words::load_lanes(data + at), kFieldSeparator);
    for (; bits != 0; bits &= bits - 1) {
      if (!cut(at + static_cast<std::size_t>(byte_words::lowest_bit(bits)) / 8)) return;
    }
  }
  for (; at < size; ++at) {
    if (data[at] == kFieldSeparator && !cut(at)) return;
  }
  starts_[count_] = size + 1;
}

}  // namespace zemapcs_report
