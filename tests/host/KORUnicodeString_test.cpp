/*
 * Pins down how the host string behaves when it is built from a number, parsed into one, edited in
 * place, joined, copied and moved. Most groups are table-driven: a case struct holds inputs and
 * the expected text, one test body runs them, and the instantiation lists the cases and names each
 * from its name field. Results are compared as C strings or as std::string, and where the length
 * could drift from the text it is checked too. The storage and self-replacement tests pass a
 * string to its own operations, where an operand overlaps the buffer being rewritten.
 */
#include "ZEMACommon/host/KORUnicodeString.h"
#include "ZEMACommon/host/TextAccess.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// ---- BuildFromNum ---------------------------------------------------------

struct NumberCase {
  // Becomes part of the generated test name, so it must be unique within its table and use only
  // letters, digits and underscores.
  const char* name;
  const char* format;
  unsigned long long bits;  // the value's bits, read as the format says
  const char* expected;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// dumped as raw bytes, which say nothing about the case.
std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.name; }

// The conversion is modulo 2^64, so -20 is passed as 18446744073709551596 and a "%I64d" format has
// to read it back as -20.
constexpr unsigned long long bitsOf(std::int64_t value) {
  return static_cast<unsigned long long>(value);
}

class BuildFromNumTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BuildFromNumTest, GivesPlainDecimal) {
  const NumberCase& c = GetParam();
  // Starts with text in it, so a build that appended instead of replacing would fail.
  KORUnicodeString text("left over");
  text.BuildFromNum(c.format, c.bits);
  EXPECT_STREQ(static_cast<const char*>(text), c.expected);
  // EXPECT_STREQ stops at the terminator and would miss a stale length left from the longer
  // starting text.
  EXPECT_EQ(text.GetLengthInChar(), std::string(c.expected).size());
}

// The largest and most negative values guard the 20-character results and the sign. The two odd
// "%u" cases show that only the low 32 bits count: 0x100000007 is 2^32 + 7 and prints 7, while -1
// has all its bits set and prints 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Formats, BuildFromNumTest,
    ::testing::Values(
        NumberCase{"u64_zero", "%I64u", 0, "0"},
        NumberCase{"u64_one", "%I64u", 1, "1"},
        NumberCase{"u64_thousands_ungrouped", "%I64u", 1234567, "1234567"},
        NumberCase{"u64_largest", "%I64u", std::numeric_limits<std::uint64_t>::max(),
                   "18446744073709551615"},
        NumberCase{"i64_zero", "%I64d", 0, "0"},
        NumberCase{"i64_one", "%I64d", 1, "1"},
        NumberCase{"i64_minus_twenty", "%I64d", bitsOf(-20), "-20"},
        NumberCase{"i64_largest", "%I64d", bitsOf(std::numeric_limits<std::int64_t>::max()),
                   "9223372036854775807"},
        NumberCase{"i64_most_negative", "%I64d", bitsOf(std::numeric_limits<std::int64_t>::min()),
                   "-9223372036854775808"},
        NumberCase{"u32_zero", "%u", 0, "0"},
        NumberCase{"u32_largest", "%u", 4294967295ULL, "4294967295"},
        NumberCase{"u32_takes_low_bits", "%u", 0x100000007ULL, "7"},
        NumberCase{"u32_of_minus_one", "%u", bitsOf(-1), "4294967295"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// The value passed in its own type, not as the bits of a 64-bit one.
struct TypedNumberCase {
  const char* name;
  // A function rather than a stored value, because a field would force one type on all the cases.
  // Lambdas without captures convert to this pointer, and each calls BuildFromNum with an argument
  // of its own type.
  void (*build)(KORUnicodeString& text);
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const TypedNumberCase& c) { return out << c.name; }

class BuildFromTypedNumTest : public ::testing::TestWithParam<TypedNumberCase> {};

TEST_P(BuildFromTypedNumTest, TakesTheValueInItsOwnType) {
  const TypedNumberCase& c = GetParam();
  KORUnicodeString text("left over");
  c.build(text);
  EXPECT_STREQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, BuildFromTypedNumTest,
    ::testing::Values(
        TypedNumberCase{"int64_minus_twenty",
                        [](KORUnicodeString& t) { t.BuildFromNum("%I64d", std::int64_t{-20}); },
                        "-20"},
        TypedNumberCase{"uint64_largest",
                        [](KORUnicodeString& t) {
                          t.BuildFromNum("%I64u", std::uint64_t{18446744073709551615ULL});
                        },
                        "18446744073709551615"},
        TypedNumberCase{"uint32_forty_two",
                        [](KORUnicodeString& t) { t.BuildFromNum("%u", std::uint32_t{42}); },
                        "42"}),
    [](const ::testing::TestParamInfo<TypedNumberCase>& info) {
      return std::string(info.param.name);
    });

// ---- ConvertToNum ---------------------------------------------------------

struct ParseCase {
  const char* name;
  const char* text;
  // The expected return value. Where it is false the table expects kPreset, since a failed parse
  // must leave the output untouched.
  bool found;
  unsigned int expected;  // what the output holds afterwards; preset to kPreset
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

// Must differ from each number the successful cases parse, or an output that was never written
// could pass for a parsed one.
constexpr unsigned int kPreset = 31;

class ConvertToNumTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConvertToNumTest, ReadsALeadingUnsignedDecimal) {
  const ParseCase& c = GetParam();
  unsigned int value = kPreset;
  EXPECT_EQ(KORUnicodeString(c.text).ConvertToNum(&value, "%u"), c.found);
  EXPECT_EQ(value, c.expected);
}

// A leading blank is skipped and trailing letters end the number, so "12abc" gives 12. A minus
// sign is refused rather than wrapped to a large unsigned value. 4294967297 is 2^32 + 1: keeping
// the low bits would give 1, but the case demands failure with the preset intact.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertToNumTest,
    ::testing::Values(ParseCase{"plain", "85", true, 85},
                      ParseCase{"another", "250", true, 250},
                      ParseCase{"zero", "0", true, 0},
                      ParseCase{"largest", "4294967295", true, 4294967295U},
                      ParseCase{"leading_blank", " 7", true, 7},
                      ParseCase{"trailing_letters", "12abc", true, 12},
                      ParseCase{"letters", "abc", false, kPreset},
                      ParseCase{"empty", "", false, kPreset},
                      ParseCase{"minus", "-5", false, kPreset},
                      ParseCase{"beyond_32_bits", "4294967297", false, kPreset}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Covers callers that ignore the return value and rely on a default stored beforehand. With a
// default of zero, the output alone cannot tell "none" from "0".
TEST(ConvertToNum, APresetOfZeroStaysZeroWithoutANumber) {
  unsigned int value = 0;
  KORUnicodeString("none").ConvertToNum(&value, "%u");
  EXPECT_EQ(value, 0U);
}

// ---- ReplaceAll -----------------------------------------------------------

struct ReplaceCase {
  const char* name;
  const char* text;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const ReplaceCase& c) { return out << c.name; }

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryOccurrenceInPlace) {
  const ReplaceCase& c = GetParam();
  KORUnicodeString text(c.text);
  text.ReplaceAll(c.pattern, c.replacement);
  EXPECT_STREQ(text, c.expected);
  // Replacements can lengthen or shorten the text, so the stored length must follow; it counts
  // bytes, as the UTF-8 case shows.
  EXPECT_EQ(text.GetLengthInChar(), std::string(c.expected).size());
}

// When the replacement holds the pattern, the scan has to go on after the inserted text: "a,b"
// becomes "a,,b" once, where rescanning would never end. An empty pattern would match everywhere
// and is defined to change nothing. With "<->" each of the three commas in ",a,b," grows to three
// bytes, taking the text from 5 bytes to 11. Matching by bytes suits UTF-8, because a comma byte
// cannot occur inside a multi-byte character.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReplaceAllTest,
    ::testing::Values(
        ReplaceCase{"one_comma", "a,b", ",", "~", "a~b"},
        ReplaceCase{"several", "a,b,,c,d", ",", "~", "a~b~~c~d"},
        ReplaceCase{"none", "abc", ",", "~", "abc"},
        ReplaceCase{"both_ends", ",abc,", ",", "~", "~abc~"},
        ReplaceCase{"only_pattern", ",,,", ",", "~", "~~~"},
        ReplaceCase{"empty_text", "", ",", "~", ""},
        ReplaceCase{"longer_replacement", ",a,b,", ",", "<->", "<->a<->b<->"},
        ReplaceCase{"shorter_replacement", "a::b::", "::", ".", "a.b."},
        ReplaceCase{"empty_replacement", "a,b,c", ",", "", "abc"},
        ReplaceCase{"replacement_holds_pattern", "a,b", ",", ",,", "a,,b"},
        ReplaceCase{"empty_pattern_changes_nothing", "abc", "", "~", "abc"},
        ReplaceCase{"utf8_passes_through", "\xC3\xA9,\xE2\x82\xAC", ",", "~",
                    "\xC3\xA9~\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// ---- Construction and concatenation ---------------------------------------

TEST(KORUnicodeStringConstruction, NullAndEmptyGiveTheEmptyString) {
  // Typed as const char*, so the plain-text constructor is the one tested, which a bare nullptr
  // would not make certain.
  const char* none = nullptr;
  const KORUnicodeString fromNull(none);
  const KORUnicodeString empty;
  for (const KORUnicodeString* text : {&fromNull, &empty}) {
    // Callers hand this pointer straight to C functions, so even an empty string must point to a
    // terminator.
    ASSERT_NE(static_cast<const char*>(*text), nullptr);
    EXPECT_STREQ(*text, "");
    EXPECT_EQ(text->GetLengthInChar(), 0U);
  }
}

TEST(KORUnicodeStringConstruction, CopyIsIndependent) {
  KORUnicodeString original("a,b");
  const KORUnicodeString copy(original);
  // Changing the original after the copy is what exposes shared storage: a copy that shared it
  // would now read "a~b".
  original.ReplaceAll(",", "~");
  EXPECT_STREQ(copy, "a,b");
  EXPECT_STREQ(original, "a~b");
}

struct ConcatCase {
  const char* name;
  const char* left;
  const char* right;
};

std::ostream& operator<<(std::ostream& out, const ConcatCase& c) { return out << c.name; }

// The five ways to join two texts; each gives the joined text and the
// operands as they are afterwards ("" for a plain text, which cannot change).
struct Joined {
  KORUnicodeString result;
  std::string left;   // the left operand afterwards, when it is not the result
  std::string right;  // the right operand afterwards
};

struct ConcatForm {
  const char* name;
  Joined (*join)(const char* left, const char* right);
  // When true, the left operand has become the result, so Joined::left stays empty and the test
  // skips its check.
  bool leftIsTheResult;  // the append forms
};

std::ostream& operator<<(std::ostream& out, const ConcatForm& f) { return out << f.name; }

// Each form builds its operands inside the function, so no case sees a string that an earlier one
// changed.
const ConcatForm kConcatForms[] = {
    {"string_plus_string",
     [](const char* l, const char* r) {
       const KORUnicodeString left(l);
       const KORUnicodeString right(r);
       // Braced initialisers are evaluated from left to right, so the join runs before the two
       // operands are captured. An operator that altered an operand would therefore show up in
       // left or right.
       return Joined{left + right, std::string(left), std::string(right)};
     },
     false},
    {"string_plus_plain_text",
     [](const char* l, const char* r) {
       const KORUnicodeString left(l);
       return Joined{left + r, std::string(left), r};
     },
     false},
    {"plain_text_plus_string",
     [](const char* l, const char* r) {
       const KORUnicodeString right(r);
       return Joined{l + right, l, std::string(right)};
     },
     false},
    {"append_string",
     [](const char* l, const char* r) {
       KORUnicodeString text(l);
       const KORUnicodeString right(r);
       text += right;
       // The appended string is copied into the result, while right is captured after the append
       // to show that += only read it.
       return Joined{text, "", std::string(right)};
     },
     true},
    {"append_plain_text",
     [](const char* l, const char* r) {
       KORUnicodeString text(l);
       text += r;
       return Joined{text, "", r};
     },
     true},
};

class ConcatenationTest
    : public ::testing::TestWithParam<std::tuple<ConcatForm, ConcatCase>> {};

TEST_P(ConcatenationTest, JoinsTheTextsAndLeavesTheOperands) {
  const ConcatForm& form = std::get<0>(GetParam());
  const ConcatCase& c = std::get<1>(GetParam());
  // Worked out with std::string, independently of the class under test.
  const std::string expected = std::string(c.left) + c.right;
  const Joined joined = form.join(c.left, c.right);
  EXPECT_EQ(std::string(joined.result), expected);
  EXPECT_EQ(joined.result.GetLengthInChar(), expected.size());
  if (!form.leftIsTheResult) {
    EXPECT_EQ(joined.left, c.left) << "the left operand changed";
  }
  EXPECT_EQ(joined.right, c.right) << "the right operand changed";
}

// Combine pairs each of the five forms with each of the five text pairs, giving 25 tests. The test
// name joins both parts, as in append_string_both_empty.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConcatenationTest,
    ::testing::Combine(::testing::ValuesIn(kConcatForms),
                       ::testing::Values(ConcatCase{"both", "ZEMAPCS:", "record"},
                                         ConcatCase{"empty_left", "", "record"},
                                         ConcatCase{"empty_right", "ZEMAPCS:", ""},
                                         ConcatCase{"both_empty", "", ""},
                                         ConcatCase{"utf8", "\xC3\xA9t\xC3\xA9", ",\xE2\x82\xAC"})),
    [](const ::testing::TestParamInfo<std::tuple<ConcatForm, ConcatCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A null pointer counts as empty text on the right, on the left and when appended; the constructor
// treats null the same way.
TEST(KORUnicodeStringConcatenation, NullPlainTextAddsNothing) {
  const char* none = nullptr;
  KORUnicodeString text("abc");
  EXPECT_STREQ(text + none, "abc");
  EXPECT_STREQ(none + text, "abc");
  text += none;
  EXPECT_STREQ(text, "abc");
}

// Source and destination are the same buffer. If growing released the old storage before copying
// from it, or the length were read again after it changed, the result would not be "abab".
TEST(KORUnicodeStringConcatenation, AppendToItself) {
  KORUnicodeString text("ab");
  text += text;
  EXPECT_STREQ(text, "abab");
}

// ---- The string's own storage -------------------------------------------------

TEST(KORUnicodeStringStorage, CopiesMovesAndAssignmentsKeepEachTextWhole) {
  // The temporary std::string lives until the end of this statement, so its pointer is valid while
  // the constructor runs.
  KORUnicodeString long1(std::string(100, 'a').c_str());
  KORUnicodeString other("short");
  other = long1;  // grows
  EXPECT_EQ(std::string(other), std::string(100, 'a'));
  other = "xy";  // shrinks in place
  EXPECT_STREQ(other, "xy");
  KORUnicodeString moved(std::move(long1));
  EXPECT_EQ(std::string(moved), std::string(100, 'a'));
  EXPECT_STREQ(long1, "");  // NOLINT(bugprone-use-after-move): a moved-from string is empty
  EXPECT_EQ(long1.GetLengthInChar(), 0U);
  // A moved-from string must stay usable, so it is given new contents here.
  long1 = std::move(other);
  EXPECT_STREQ(long1, "xy");
  // Self-assignment through a reference: an assignment that emptied the target before reading the
  // source would lose "xy".
  const KORUnicodeString& self = long1;
  long1 = self;
  EXPECT_STREQ(long1, "xy");
}

TEST(KORUnicodeStringStorage, BuildingFromItsOwnTextKeepsIt) {
  KORUnicodeString text("0123456789");
  // The view points into the string's own text. Characters 3 to 6 must reach the front before
  // anything overwrites or frees them, giving "3456".
  zema::TextAccess::assign(text, zema::TextAccess::view(text).substr(3, 4));
  EXPECT_STREQ(text, "3456");
  for (int i = 0; i < 5; ++i) {  // grows past its storage each time
    // Each pass appends the text to itself through a view of its current storage, so that storage
    // must outlive the copy. Five doublings take 4 characters to 128.
    zema::TextAccess::append(text, zema::TextAccess::view(text));
  }
  // The expected text comes from the same five doublings on std::string, whose append from itself
  // is well defined.
  EXPECT_EQ(std::string(text), [] {
    std::string expected = "3456";
    for (int i = 0; i < 5; ++i) expected += expected;
    return expected;
  }());
  zema::TextAccess::clear(text);
  EXPECT_STREQ(text, "");
}

// ReplaceAll given the string itself (or an equal one) as its pattern or
// its replacement.
struct SelfReplaceCase {
  const char* name;
  // Gets the string under test by reference, so that a case can pass it both as the object and as
  // an operand.
  void (*replace)(KORUnicodeString& text);
  const char* text;
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const SelfReplaceCase& c) { return out << c.name; }

class ReplaceAllWithItselfTest : public ::testing::TestWithParam<SelfReplaceCase> {};

TEST_P(ReplaceAllWithItselfTest, ReadsItsOperandsBeforeChangingThem) {
  const SelfReplaceCase& c = GetParam();
  KORUnicodeString text(c.text);
  c.replace(text);
  EXPECT_STREQ(text, c.expected);
}

// Operands must keep their starting value throughout the call. In the growing case both letters of
// "aa" are replaced by the original "aa", giving "aaaa"; reading the replacement from the
// half-changed text would give something else. As its own pattern, "ab" matches as a whole and
// becomes "xyz".
INSTANTIATE_TEST_SUITE_P(
    Operands, ReplaceAllWithItselfTest,
    ::testing::Values(
        SelfReplaceCase{"itself_as_the_pattern",
                        [](KORUnicodeString& t) { t.ReplaceAll(t, "xyz"); }, "ab", "xyz"},
        SelfReplaceCase{"itself_as_the_replacement_of_its_whole_text",
                        [](KORUnicodeString& t) {
                          const KORUnicodeString pattern("a,b");
                          t.ReplaceAll(pattern, t);
                        },
                        "a,b", "a,b"},
        SelfReplaceCase{"itself_as_a_growing_replacement",
                        [](KORUnicodeString& t) {
                          const KORUnicodeString a("a");
                          t.ReplaceAll(a, t);
                        },
                        "aa", "aaaa"}),
    [](const ::testing::TestParamInfo<SelfReplaceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
