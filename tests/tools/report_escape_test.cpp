// Escaping trace texts for HTML, CSV and the terminal.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_support.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// One input with the exact bytes expected from each escaper. The fields are C strings, so a NUL
// byte inside an input would end it early; that case has a test of its own below.
struct EscapeCase {
  const char* input;
  // Control bytes other than the newline, and bytes that are not valid UTF-8, are each expected as
  // U+FFFD, the bytes EF BF BD. The replacement is per byte: C2 9B, one C1 control character,
  // gives two.
  const char* html;
  // Quotes surround the field only where it holds a comma, a quote or a line break, and inner
  // quotes are doubled. Other bytes, even ESC and invalid UTF-8, are expected unchanged.
  const char* csv;
  // A newline becomes a backslash and an n; other control or invalid bytes become \x and two hex
  // digits, while valid text such as C3 A9 stays.
  const char* terminal;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) {
  *out << '"' << zemapcs_report_test::printable(c.input != nullptr ? c.input : "") << '"';
}

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesForEachOutput) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(html_escaped(c.input), c.html);
  std::string csv;
  append_csv_field(csv, c.input);
  EXPECT_EQ(csv, c.csv);
  EXPECT_EQ(terminal_safe(c.input), c.terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(
        EscapeCase{"plain", "plain", "plain", "plain"},
        EscapeCase{"", "", "", ""},
        EscapeCase{"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
                   "<script>alert('x')</script>", "<script>alert('x')</script>"},
        EscapeCase{"a & \"b\"", "a &amp; &quot;b&quot;", "\"a & \"\"b\"\"\"", "a & \"b\""},
        EscapeCase{"x~y, z", "x~y, z", "\"x~y, z\"", "x~y, z"},
        EscapeCase{"two\nlines", "two\nlines", "\"two\nlines\"", "two\\nlines"},
        EscapeCase{"cr\r", "cr\xEF\xBF\xBD", "\"cr\r\"", "cr\\x0d"},
        EscapeCase{"\x1b[31mred", "\xEF\xBF\xBD[31mred", "\x1b[31mred", "\\x1b[31mred"},
        EscapeCase{"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        EscapeCase{"bad \xFF byte", "bad \xEF\xBF\xBD byte", "bad \xFF byte", "bad \\xff byte"},
        EscapeCase{"c1 \xC2\x9B", "c1 \xEF\xBF\xBD\xEF\xBF\xBD", "c1 \xC2\x9B", "c1 \\xc2\\x9b"},
        EscapeCase{"overlong \xC0\xBC", "overlong \xEF\xBF\xBD\xEF\xBF\xBD", "overlong \xC0\xBC",
                   "overlong \\xc0\\xbc"}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.input); });

struct CsvCellCase {
  const char* input;
  // The apostrophe goes in before the CSV quoting, so it stands inside the quotes: a carriage
  // return and x become "'\rx".
  const char* cell;
};

void PrintTo(const CsvCellCase& c, std::ostream* out) {
  *out << '"' << zemapcs_report_test::printable(c.input) << '"';
}

class CsvCellTest : public ::testing::TestWithParam<CsvCellCase> {};

TEST_P(CsvCellTest, FormulaStartsAreQuotedNumbersStayNumbers) {
  std::string cell;
  append_csv_cell(cell, GetParam().input);
  EXPECT_EQ(cell, GetParam().cell);
}

// A leading minus is kept only before a complete number: -62 and -0.5 stay, while -2+3, a lone -
// and -1. get the apostrophe. An equals sign counts only at the start of the cell.
INSTANTIATE_TEST_SUITE_P(
    Cells, CsvCellTest,
    ::testing::Values(
        CsvCellCase{"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        CsvCellCase{"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        CsvCellCase{"-2+3", "'-2+3"},
        CsvCellCase{"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        CsvCellCase{"\tx", "'\tx"},
        CsvCellCase{"\rx", "\"'\rx\""},
        CsvCellCase{"=>", "'=>"},
        CsvCellCase{"-", "'-"},
        CsvCellCase{"-62", "-62"},
        CsvCellCase{"-0.5", "-0.5"},
        CsvCellCase{"18446744073709551615", "18446744073709551615"},
        CsvCellCase{"-1.", "'-1."},
        CsvCellCase{"a=b", "a=b"},
        CsvCellCase{"", ""},
        CsvCellCase{"x, =y", "\"x, =y\""}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.input); });

TEST(EscapeTest, EmbeddedNulIsReplaced) {
  // The explicit length keeps the NUL and the b; without it the string would end after a.
  std::string text("a\0b", 3);
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(html_escaped(text), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(terminal_safe(text), "a\\x00b");
}

// Plain runs are passed eight bytes at a time: every byte, at every place of
// a long plain text, is escaped as it is on its own.
TEST(EscapeTest, AByteAnywhereInALongTextIsEscapedAsOnItsOwn) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (int byte = 0; byte < 256; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    std::string json_alone;
    append_json_string(json_alone, alone);
    // Drops the surrounding quotes, so that the escaped byte can be set between letters.
    const std::string json_inner = json_alone.substr(1, json_alone.size() - 2);
    const std::string html_alone = html_escaped(alone);
    // The end position is included: 27 places in a 27-byte text, which cover every offset within
    // an eight-byte step and the three-byte tail.
    for (std::size_t at = 0; at <= letters.size(); ++at) {
      const std::string text = letters.substr(0, at) + alone + letters.substr(at);
      std::string json;
      append_json_string(json, text);
      EXPECT_EQ(json, '"' + letters.substr(0, at) + json_inner + letters.substr(at) + '"') << byte << " at " << at;
      EXPECT_EQ(html_escaped(text), letters.substr(0, at) + html_alone + letters.substr(at)) << byte << " at " << at;
    }
  }
}

TEST(EscapeTest, DisplayWidthCountsCodePoints) {
  EXPECT_EQ(display_width("abc"), 3u);
  // Five bytes but four code points, as C3 A9 is one character.
  EXPECT_EQ(display_width("caf\xC3\xA9"), 4u);
  EXPECT_EQ(display_width(""), 0u);
}

}  // namespace
}  // namespace zemapcs_report
