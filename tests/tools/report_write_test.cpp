// The writers' building blocks, one fault each: JSON strings and the
// streaming JSON writer's commas, durations and second fractions as text,
// the file writer's temporary and rename, and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "model/step_table.h"
#include "model/summary.h"
#include "model/units.h"
#include "read/clock_stamp.h"
#include "test_support.h"
#include "write/html_chart.h"
#include "write/json_writer.h"
#include "write/text_escape.h"
#include "write/replace_file.h"
#include "write/write_file.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;

TEST(JsonString, EveryControlByteIsEscaped) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) {
    // The string is made anew for each byte because append_json_string adds to what it is given.
    // Byte 0 is covered too: the one-character string holds it, where a C string would end at it.
    std::string out;
    append_json_string(out, std::string(1, static_cast<char>(c)));
    std::string expected = std::string("\"\\u00") + kHex[c >> 4] + kHex[c & 0xf] + "\"";
    if (c == '\n') expected = "\"\\n\"";
    if (c == '\t') expected = "\"\\t\"";
    EXPECT_EQ(out, expected) << "byte " << c;
  }
  // 0x20 is the first byte past the control range and stays as it is; the quote and the backslash
  // each gain a backslash.
  std::string space;
  append_json_string(space, " \"\\");
  EXPECT_EQ(space, "\" \\\"\\\\\"");
}

TEST(JsonWriter, PlacesEveryComma) {
  std::ostringstream out;
  {
    // The writer lives in a block of its own, so it is destroyed before the stream is read and the
    // comparison does not depend on when it passes its text on.
    JsonWriter json(out);
    json.begin_object().key("a").number(1).key("b").begin_array();
    // The first element takes no comma, and the empty object and array count as elements like the
    // others, which gives {},[] at the end of b.
    json.number(-2).string("x").boolean(true).begin_object().end_object().begin_array().end_array();
    // number_text goes out unquoted with its digits kept, so 1.500000 does not shrink to 1.5.
    json.end_array().key("c").begin_object().key("d").number_text("1.500000").end_object();
    // In this layout each element starts a new line, with the comma left at the end of the line
    // before, and the closing bracket has its own line. An empty array therefore still holds one
    // line break.
    json.key("e").begin_array(JsonWriter::Layout::OnePerLine).number(1).number(2).end_array();
    json.key("f").begin_array(JsonWriter::Layout::OnePerLine).end_array();
    json.end_object().end_document();
  }
  EXPECT_EQ(out.str(), "{\"a\":1,\"b\":[-2,\"x\",true,{},[]],\"c\":{\"d\":1.500000},"
                       "\"e\":[\n1,\n2\n],\"f\":[\n]}\n");
}

// whole_seconds drops the fraction: 3000000 with it gives "3 s", while 1240000 without it gives
// "1.24 s".
struct DurationCase {
  std::int64_t micros;
  bool whole_seconds;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing case is printed as raw bytes.
void PrintTo(const DurationCase& c, std::ostream* out) { *out << c.micros << " us"; }

class HumanDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(HumanDuration, ScalesToThreeDigitsOrMinutes) {
  EXPECT_EQ(human_duration(GetParam().micros, GetParam().whole_seconds), GetParam().text);
}

// The values sit where rounding changes the unit. 999700 is 999.7 ms, which in three digits would
// read 1000 ms, so 1.00 s is expected; 59.999 s likewise becomes 1 min 00 s, not 60.0 s. From an
// hour on the seconds are dropped: 3725 s is 1 h 02 min. The bytes C2 B5 are the micro sign in
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Spans, HumanDuration,
    ::testing::Values(DurationCase{0, false, "0 \xC2\xB5s"}, DurationCase{850, false, "850 \xC2\xB5s"},
                      DurationCase{1240, false, "1.24 ms"}, DurationCase{63000, false, "63.0 ms"},
                      DurationCase{250000, false, "250 ms"}, DurationCase{999700, false, "1.00 s"},
                      DurationCase{1240000, false, "1.24 s"}, DurationCase{12345678, false, "12.3 s"},
                      DurationCase{59999000, false, "1 min 00 s"}, DurationCase{125000000, false, "2 min 05 s"},
                      DurationCase{(3600 + 125) * 1000000LL, false, "1 h 02 min"},
                      DurationCase{-63000, false, "-63.0 ms"}, DurationCase{3000000, true, "3 s"},
                      DurationCase{65000000, true, "1 min 05 s"}, DurationCase{-1000000, true, "-1 s"}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.text); });

struct SecondsCase {
  std::int64_t micros;
  int digits;
  const char* text;
};

void PrintTo(const SecondsCase& c, std::ostream* out) { *out << c.micros << " us, " << c.digits << " digits"; }

class SecondsText : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsText, PadsTheFraction) {
  EXPECT_EQ(seconds_text(GetParam().micros, GetParam().digits), GetParam().text);
}

// Digits beyond those asked for are cut, not rounded: 999999 with one digit is 0.9, not 1.0. With
// no digits the point goes too. -1500 must keep its sign although its whole part is 0. GoogleTest
// wants unique test names, and these are made from the text, so a new case needs a text that still
// gives a name of its own.
INSTANTIATE_TEST_SUITE_P(
    Fractions, SecondsText,
    ::testing::Values(SecondsCase{250, 6, "0.000250"}, SecondsCase{1000005, 6, "1.000005"},
                      SecondsCase{1050000, 3, "1.050"}, SecondsCase{14250000, 0, "14"},
                      SecondsCase{-1500, 6, "-0.001500"}, SecondsCase{999999, 1, "0.9"}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.text); });

// The digits after the point are a fraction, not a count: .050 is 50 ms and so 50000 microseconds,
// while .000250 is 250. The remainder by 1000000 takes hours, minutes and seconds out of the
// comparison.
TEST(StampFraction, MicrosecondsKeepTheirLeadingZeros) {
  auto micro = parse_stamp("09:41:07.000250");
  ASSERT_TRUE(micro);
  EXPECT_EQ(micro->micros_of_day % 1000000, 250);
  EXPECT_EQ(micro->fraction_digits, 6);
  auto milli = parse_stamp("09:41:07.050");
  ASSERT_TRUE(milli);
  EXPECT_EQ(milli->micros_of_day % 1000000, 50000);
}

// A series that never changes is one line of text; its title's first
// letter is lowered unless the title opens with an acronym.
TEST(FlatChart, LowersTheFirstLetterButNotAnAcronym) {
  // The expected line starts at the end of the opening tag and runs to the closing one, so extra
  // words on either side of the sentence would fail the match. In "I/O" the second character is a
  // slash, so looking only for a second capital letter would not recognise it.
  struct Case {
    const char* title;
    const char* unit;
    const char* line;
  };
  for (const Case& c : {Case{"Memory load", "%", ">memory load 41% throughout</p>"},
                        Case{"CPU time, kernel and user", "s", ">CPU time, kernel and user 41 s throughout</p>"},
                        Case{"I/O reads", "MB", ">I/O reads 41 MB throughout</p>"}}) {
    Series series;
    for (std::uint64_t line = 1; line <= 3; ++line) series.add(41, line);
    std::string out;
    append_chart(out, ChartSpec{"flat", c.title, c.unit, &series});
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

// Directory iteration has no fixed order; the callers expect a single name, so they do not depend
// on it. Names with a leading dot are listed as well, which is how a leftover temporary file would
// show.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The old text is the longer one, so overwriting in place without cutting the file would leave its
// tail behind. The qualified write_file is the test helper that takes a string; the plain name is
// the function under test, which takes a callback.
TEST(WriteFile, ReplacesARegularFileWhole) {
  TempDir dir;
  const auto path = dir.path() / "page.html";
  zemapcs_report_test::write_file(path, "old text, longer than the new");
  ASSERT_TRUE(write_file(path, [](std::ostream& out) { out << "new"; }));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"page.html"});
}

// Setting badbit after some output stands for a write that breaks off halfway. The callback
// returns normally, so the stream's state is the only sign of failure; the half-written text must
// neither reach the page nor stay beside it.
TEST(WriteFile, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir.path() / "page.html";
  zemapcs_report_test::write_file(path, "old");
  EXPECT_FALSE(write_file(path, [](std::ostream& out) {
    out << "half";
    out.setstate(std::ios::badbit);
  }));
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"page.html"});
}

// The parent folder is not created on the caller's behalf; the call reports failure instead.
TEST(WriteFile, AMissingFolderFails) {
  TempDir dir;
  EXPECT_FALSE(write_file(dir.path() / "none" / "page.html", [](std::ostream& out) { out << "x"; }));
}

#ifndef _WIN32
// A folder that stands where the output goes (made there while the run
// wrote) is not replaced: it stays, and so does the new file.
TEST(ReplaceFile, LeavesAFolderInPlace) {
  TempDir dir;
  const auto from = dir.path() / ".page.html.partial";
  const auto to = dir.path() / "page.html";
  zemapcs_report_test::write_file(from, "new");
  std::filesystem::create_directory(to);
  // A file inside makes it visible if the folder were emptied or removed and made again, which
  // checking for a folder alone would miss.
  zemapcs_report_test::write_file(to / "inside.txt", "kept");
  std::error_code ec;
  EXPECT_FALSE(replace_file(from, to, ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(std::filesystem::is_directory(to));
  EXPECT_EQ(read_file(to / "inside.txt"), "kept");
  EXPECT_EQ(read_file(from), "new");
}

// Renaming a temporary file onto the link's own path would turn the link into a regular file and
// leave target.txt with "old"; both checks are needed to rule that out.
TEST(WriteFile, ALinkIsWrittenThrough) {
  TempDir dir;
  const auto target = dir.path() / "target.txt";
  const auto link = dir.path() / "link.txt";
  zemapcs_report_test::write_file(target, "old");
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(write_file(link, [](std::ostream& out) { out << "new"; }));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
}
#endif

// Drops the help flag, so a test that needs it calls parse_command_line itself.
std::optional<ReportOptions> parse(const std::vector<std::string>& args, std::string& error) {
  bool help = false;
  return parse_command_line(args, error, help);
}

// Both spellings must give the same options. Asking for CSV without --summary also turns off the
// text summary that is otherwise the default.
TEST(CommandLine, TakesValuesWithBlankOrEquals) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--csv", "out", "--max-messages", "5", "a.log"},
        std::vector<std::string>{"--csv=out", "--max-messages=5", "a.log"}}) {
    std::string error;
    auto options = parse(args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->csv_directory, "out");
    EXPECT_EQ(options->max_messages, 5u);
    EXPECT_EQ(options->inputs, std::vector<std::string>{"a.log"});
    EXPECT_FALSE(options->text_summary);
  }
}

TEST(CommandLine, DefaultsAndStandardInput) {
  std::string error;
  auto options = parse({}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->text_summary);
  EXPECT_EQ(options->inputs, std::vector<std::string>{"-"});
  EXPECT_EQ(options->max_messages, 100u);
  EXPECT_EQ(options->counter_points, kDefaultCounterPoints);
  // 0 and 2 are accepted while 1 is refused, as RefusesWhatItDoesNotKnow checks, so the allowed
  // values are not one unbroken range.
  for (const char* n : {"0", "2", "25000"}) {
    options = parse({"--counter-points", n}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->counter_points, std::stoull(n));
  }
  // After "--" everything is an input, even a word that looks like an option, while a lone "-"
  // stays the name for standard input.
  options = parse({"-", "--", "--summary"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->inputs, (std::vector<std::string>{"-", "--summary"}));
}

// Covers an unknown option, a missing value, a negative number for an unsigned setting, text in
// place of a number, and a number out of range. Each must also leave a message in error.
TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, std::vector<std::string>{"--csv"},
        std::vector<std::string>{"--max-messages", "-1"}, std::vector<std::string>{"--max-messages=x"},
        std::vector<std::string>{"--counter-points", "1"}, std::vector<std::string>{"--counter-points=x"}}) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
  std::string error;
  bool help = false;
  // Help yields no options, just as an error does, so a caller has to look at the flag to tell the
  // two apart.
  EXPECT_FALSE(parse_command_line({"--help"}, error, help));
  EXPECT_TRUE(help);
}

TEST(CommandLine, TheSynopsisNamesEveryOption) {
  const std::string usage = usage_text();
  // The synopsis is the part before the line that starts with "Reads"; without that line substr
  // would take the whole text and the search would prove less.
  const std::string synopsis = usage.substr(0, usage.find("\nReads"));
  for (const char* option : {"[--csv DIR]", "[--html FILE]", "[--trace-json FILE]", "[--counter-points N]", "[--summary]",
                             "[--max-messages N]", "[--help]", "[TRACE ...]"}) {
    EXPECT_NE(synopsis.find(option), std::string::npos) << option;
    // Strips the brackets: "[--csv DIR]" has 11 characters, and the 9 from the second one on are
    // "--csv DIR". Those words must also open an indented entry in the option list, except for
    // TRACE, which is no option.
    const std::string words(option + 1, std::string(option).size() - 2);
    if (words != "TRACE ...") {
      EXPECT_NE(usage.find("\n  " + words + " "), std::string::npos) << words;
    }
  }
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(usage.find(status), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace zemapcs_report

namespace zemapcs_report {
namespace {

// The manual page comes from the table --help is made of: every option of
// the help text is in it, with the same help, and every exit status.
TEST(ManPage, HoldsEveryOptionOfTheHelpAndEveryExitStatus) {
  const std::string help = usage_text();
  const std::string page = man_page();
  // rfind with position 0 can match only at the very start, so this tests that the page begins
  // with the title line.
  EXPECT_EQ(page.rfind(".TH ZEMAPCS\\-REPORT 1", 0), 0u);
  std::istringstream lines(help);
  std::size_t options = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // Picks the lines that open an option's entry, indented by two spaces, and skips the rest of
    // the help. The first group holds the option with its value word, if it has one.
    if (!std::regex_search(line, match, std::regex("^  (--[a-z-]+( [A-Z]+(\\|all)?)?)"))) continue;
    ++options;
    const std::string words = match[1].str();  // "--rows N|all"
    std::string escaped;
    // In roff a minus sign is written with a backslash, so "--csv DIR" is looked up as "\-\-csv
    // DIR".
    for (char c : words) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(".TP\n.B " + escaped + "\n"), std::string::npos) << words;
  }
  // Keeps the loop from passing without checking anything, should the layout of the help change
  // and the pattern match no line.
  EXPECT_GE(options, 10u);
  for (const char* status : {".TP\n.B 0\n", ".TP\n.B 1\n", ".TP\n.B 2\n", ".TP\n.B 3\n"}) {
    EXPECT_NE(page.find(status), std::string::npos) << status;
  }
  EXPECT_NE(page.find("list the N heaviest steps of each step tree in the text summary (default 30)"),
            std::string::npos);
  // The option that generates the manual page has to stay out of the help text.
  EXPECT_EQ(help.find(kGenerateManOption), std::string::npos);
}

}  // namespace
}  // namespace zemapcs_report
