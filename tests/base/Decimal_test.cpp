// The one decimal formatter: every width and sign the library formats, at
// its ends.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ZEMACommon/base/Decimal.h"

namespace {

using zema::Decimal;

// The expected side is only a view, so it must point at text that outlives the case, as string
// literals do.
struct Case {
  std::string_view expected;
  std::string text;
};

// Deducing the integer type passes each value to Decimal at its own width and sign. The text is
// copied out because the temporary Decimal is gone once the return completes.
template <typename Integer>
Case formatted(std::string_view expected, Integer value) {
  return Case{expected, std::string(Decimal(value).view())};
}

TEST(Decimal, WritesPlainDecimalForEveryWidthAndSign) {
  // The signed minimums matter most: 9223372036854775808 does not fit in int64_t, so negating the
  // value before formatting would overflow.
  const Case cases[] = {
      formatted("0", std::uint64_t{0}),
      formatted("7", std::uint64_t{7}),
      formatted("1572864", std::uint64_t{1'572'864}),
      formatted("18446744073709551615", std::numeric_limits<std::uint64_t>::max()),
      formatted("0", std::int64_t{0}),
      formatted("-1", std::int64_t{-1}),
      formatted("-9223372036854775808", std::numeric_limits<std::int64_t>::min()),
      formatted("9223372036854775807", std::numeric_limits<std::int64_t>::max()),
      formatted("4294967295", std::numeric_limits<std::uint32_t>::max()),
      formatted("-2147483648", std::numeric_limits<int>::min()),
      formatted("100", 100),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(Decimal, ItsTextLivesWithTheObjectAndHoldsNothingElse) {
  // Both objects are alive before either is read, so a buffer shared between them would show up as
  // "-345" in the first.
  const Decimal first(std::uint64_t{12});
  const Decimal second(std::int64_t{-345});
  EXPECT_EQ(first.view(), "12");
  EXPECT_EQ(second.view(), "-345");
  EXPECT_EQ(first.view().size(), 2U);
  // This value takes 20 characters, sign included, as many as the largest uint64_t.
  EXPECT_LE(Decimal(std::numeric_limits<std::int64_t>::min()).view().size(), Decimal::kMaxLength);
}

}  // namespace
