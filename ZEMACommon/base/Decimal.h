// The library's one decimal formatter: the plain decimal text of an integer
// (a "-" for negative values, no blanks, no leading zeros), as every writer
// of figures needs it: the records' text forms, the probe's lines, the host
// string's number formatting and the facility's own lines. No allocation,
// no locale, no format string read.
//
//   TextAccess::append(out, Decimal(value).view());
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace zema {

class Decimal {
 public:
  template <typename Integer>
  explicit Decimal(Integer value) noexcept {
    static_assert(std::is_integral_v<Integer> && sizeof(Integer) <= 8,
                  "Decimal formats integers of up to 64 bits");
    length_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + kMaxLength, value).ptr -
                                       digits_);
  }

  // Valid while this object lives.
  std::string_view view() const noexcept { return std::string_view(digits_, length_); }

  // "-9223372036854775808" and "18446744073709551615" take 20 characters.
  static constexpr std::size_t kMaxLength = 20;

 private:
  char digits_[kMaxLength];
  std::size_t length_;
};

}  // namespace zema
