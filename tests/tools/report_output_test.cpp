// The outputs from a small fixture trace, compared with files written by
// hand, and the tool's exit status on unreadable inputs and unwritable
// outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "model/summary.h"
#include "report.h"
#include "test_support.h"
#include "write/csv.h"
#include "write/html.h"
#include "write/steps_csv.h"
#include "write/text.h"
#include "write/text_escape.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace zemapcs_report {
namespace {

using zemapcs_report_test::fixture;
using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;
using zemapcs_report_test::write_file;

// Cuts at '\n' only and drops empty lines, so a text's final line end adds no entry and blank
// lines don't count in the size checks below. A '\r' before the '\n' stays on the line: CSV rows
// come back with it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Checks the folder twice: its sorted list of file names against a hand-written list, which
// catches a file too many or too few, then the bytes of each expected file.
TEST(CsvOutput, MatchesHandWrittenFiles) {
  TempDir dir;
  TraceSummary summary;
  CsvWriter csv = CsvWriter::for_directory(dir.path().string());
  std::ifstream in(fixture("small_trace.log"), std::ios::binary);
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "small_trace.log", summary, &csv, diagnostics, nullptr));
  // Has to come before the files are read back: add() gives no result, so a failure to create a
  // file shows only in what finish() returns and in error().
  ASSERT_TRUE(csv.finish()) << csv.error();

  std::vector<std::string> produced;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    produced.push_back(entry.path().filename().string());
  }
  // The order of directory_iterator is unspecified. The hand-written list must be kept in this
  // same byte order.
  std::sort(produced.begin(), produced.end());
  EXPECT_EQ(produced, lines_of(read_file(fixture("small_trace.csv-files.txt"))));

  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture("small_trace.csv"))) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(read_file(dir.path() / name), read_file(entry.path())) << name;
    ++compared;
  }
  // Without the count, an empty fixture folder would pass, as the loop would compare nothing. A
  // CSV file added to the fixture needs this number raised, as well as a line in the list of
  // names.
  EXPECT_EQ(compared, 7);
}

// steps.csv of the step fixture, checked by hand: Viewer:Open holds the
// render step and a step named in markup; Worker:A and Worker:B cross.
TEST(StepsCsv, MatchesHandCheckedFile) {
  TempDir dir;
  ReportOptions options;
  options.inputs = {fixture("steps_trace.log").string()};
  options.csv_directory = dir.path().string();
  // An empty input stream; the trace comes from options.inputs.
  std::istringstream none;
  std::ostringstream out, err;
  ASSERT_EQ(run_report(options, none, out, err), 0) << err.str();
  EXPECT_EQ(read_file(dir.path() / "steps.csv"), read_file(fixture("steps_trace.steps.csv")));
}

// A spreadsheet would run a cell that starts with '=' or '@' as a formula, so such names must be
// written with an apostrophe in front. Here the class name starts with '=' and the function name
// with '@'.
TEST(StepsCsv, NamesThatLookLikeFormulasStayText) {
  TraceSummary summary;
  // An In report (=>) and an Out report (<=) of the same name, which together make one step. Only
  // the Out line carries a change in its second value, -3.
  std::istringstream in(
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,=>,=cmd|' /C calc'!A0:@run,x,0,1,1\n"
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,<=,=cmd|' /C calc'!A0:@run,x,0,-3,1\n");
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "t", summary, nullptr, diagnostics, nullptr));
  std::ostringstream csv;
  write_steps_csv(csv, compose_summary(summary));
  std::vector<std::string> rows = lines_of(csv.str());
  // The title row and one step: the two reports were joined into a single row.
  ASSERT_EQ(rows.size(), 2u);
  // Both names get the apostrophe, but the Out line's second value stays a plain -3 despite its
  // leading sign, so that it can still be used as a number. The '\r' is left from the row's "\r\n"
  // end, of which lines_of() takes only the '\n'.
  EXPECT_EQ(rows[1], "0,'=cmd|' /C calc'!A0,'@run,1,0,,,,,-3,-3,-3,1,1,1,,,,,,,,,,\r");
}

// The members are bare pointers, so what they point to must outlive the tests: string literals, or
// the strings at namespace scope below. The c_str() of a temporary would dangle by the time a test
// runs.
struct NoRecordsCase {
  const char* name;
  const char* trace;
  const char* message;  // after "zemapcs-report: <file>: "; empty: none
  // Success is the default because lines of the library without a usable record are not a failure.
  // The two cases that expect kExitFailure are those whose trace has no line of the library at
  // all.
  int status = kExitOk;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoRecordsCase. Without it a failed case would be shown as the raw bytes of its pointers.
void PrintTo(const NoRecordsCase& c, std::ostream* out) { *out << c.name; }

class NoRecords : public ::testing::TestWithParam<NoRecordsCase> {};

// Writes the case's trace to a file, since the message names the input by its path, and runs the
// whole report in-process to check both the status and the last line of the error stream.
TEST_P(NoRecords, SaysWhyOnStandardError) {
  const NoRecordsCase& c = GetParam();
  TempDir dir;
  const std::string trace = (dir.path() / "trace.txt").string();
  write_file(trace, c.trace);
  ReportOptions options;
  options.inputs = {trace};
  std::istringstream none;
  std::ostringstream out, err;
  EXPECT_EQ(run_report(options, none, out, err), c.status);
  std::string expected = *c.message ? "zemapcs-report: " + trace + ": " + c.message + "\n" : "";
  // The last line: unparsed lines are reported before it.
  std::vector<std::string> lines = lines_of(err.str());
  // With no message expected, this asks for an error stream without any text: a last line would be
  // compared with its line end added, and so could never equal the empty string.
  EXPECT_EQ(lines.empty() ? std::string() : lines.back() + "\n", expected);
}

// This line and the next constant have no line end of their own, so that they can be joined either
// as two lines (kBasicOnly) or run together (kGlued).
constexpr const char* kTimesLine = "ZEMAPCS::Time:,|,A:f,x, Elapsed=1 s, Kernel=0 s,  TotalCores=0 s";
constexpr const char* kMemoryLine =
    "10:00:00,ZEMAPCS::Memory:,|,A:f,x, Load=1%, Process=1 MBytes, Physical=1 MBytes, Paged=1 MBytes";
const std::string kBasicOnly = std::string(kTimesLine) + "\n" + kMemoryLine + "\n";
// One line of the file that holds two of the library's: the second starts, with its time stamp,
// right after "TotalCores=0 s". The expected message still counts 2 lines, so the reader has to
// find the second inside the first.
const std::string kGlued = std::string(kTimesLine) + kMemoryLine + "\n";
constexpr const char* kSetHeader =
    "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
    "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
constexpr const char* kSetRecord = "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\n";
const std::string kHeaderThenRecord = std::string(kSetHeader) + kSetRecord;
// Only the first of the two records stands before the header, hence "1 records before the header
// records" in the expected warning. kHeaderThenRecord is the proper order and gives no message.
const std::string kRecordThenHeader = std::string(kSetRecord) + kSetHeader + kSetRecord;

// The lambda at the end names each test after its case, so the `name` texts must be unique and
// made of letters, digits or underscores, as GoogleTest demands of test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoRecords,
    ::testing::Values(
        NoRecordsCase{"BasicChannelOnly", kBasicOnly.c_str(),
                      "2 lines of the library but no records: only the basic channel's lines; is the "
                      "detailed channel (ZEMAPCSDETAILED) on?"},
        // A level-1 host killed before the library unloaded: its level-2
        // probe lines ended the basic channel's open lines, nothing ended
        // the detailed channel's.
        NoRecordsCase{"RunTogetherBasicLines", kGlued.c_str(),
                      "2 lines of the library but no records: only the basic channel's lines; is the "
                      "detailed channel (ZEMAPCSDETAILED) on?; lines written at level 0 or 1 run "
                      "together and reach the output only when a level-2 line ends them or the "
                      "library unloads: did the process end before?"},
        NoRecordsCase{"HeadersOnly",
                      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,"
                      "ClassName:FunctionName,Header,PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n",
                      "1 line of the library but no records: only header records, no report was made "
                      "while the detailed channel was on"},
        NoRecordsCase{"Unreadable", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,z\n",
                      "1 line of the library but no records: 1 line could not be read (see above)"},
        NoRecordsCase{"WithHeaderAndRecords", kHeaderThenRecord.c_str(), ""},
        NoRecordsCase{"RecordsWithoutHeaders", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\n",
                      "warning: no header records, which ZemalinkPCSTracker::Init writes: the trace starts "
                      "after it, or it was not called; read all the same"},
        NoRecordsCase{"ReportsBeforeInit", kRecordThenHeader.c_str(),
                      "warning: 1 records before the header records (reports made before "
                      "ZemalinkPCSTracker::Init); read all the same"},
        NoRecordsCase{"HostOnly", "host output\n", "no ZEMAPCS records (is this a trace?)", kExitFailure},
        NoRecordsCase{"Empty", "", "no ZEMAPCS records (is this a trace?)", kExitFailure}),
    [](const ::testing::TestParamInfo<NoRecordsCase>& info) { return info.param.name; });

// The eight leading columns, Source to Information, are the same in both rows; the last three
// titles and their units go with the group and mode. Rows end in "\r\n".
TEST(CsvOutput, HeaderRowsUseEachModesTitles) {
  EXPECT_EQ(CsvWriter::header_row(Group::ProcessPage, Mode::Abs),
            "Source,Line,Stamp,Reference Index,Mark,ClassName,FunctionName,Information,"
            "PageFaultCount(Number),PagefileUsage(MB),PeakPagefileUsage(MB)\r\n");
  EXPECT_EQ(CsvWriter::header_row(Group::MemorySys, Mode::Chn),
            "Source,Line,Stamp,Reference Index,Mark,ClassName,FunctionName,Information,"
            "PhysicalTotal(MB/Page),PhysicalAvailable(MB),SystemCache(MB)\r\n");
  EXPECT_EQ(CsvWriter::file_name(Group::MemoryKernel, Mode::Rel), "MemoryKernel-Rel.csv");
}

// The function given to the writer opens a file by name, and a null stream from it means that it
// could not. This tries the failure without touching the disk; add() passes over it in silence and
// finish() reports it.
TEST(CsvOutput, UnopenableFileIsReported) {
  CsvWriter csv([](const std::string&) { return std::unique_ptr<std::ostream>(); });
  Record record;
  record.group = Group::ProcessSet;
  record.mode = Mode::Chn;
  csv.add("t", Frame{}, record);
  EXPECT_FALSE(csv.finish());
  EXPECT_EQ(csv.error(), "cannot create ProcessSet-Chn.csv");
}

// Of several files that cannot be made, the one the earliest record
// needed is named, whichever lane made its rows.
TEST(CsvOutput, TheFirstUnopenableFileIsReported) {
  struct Case {
    Group first;
    Group second;
  };
  // The first two cases are one pair in both orders, so a writer that picked the error by the
  // order of its groups, and not of its records, would fail one of them.
  for (const Case& c : {Case{Group::ProcessPage, Group::MemoryLoad}, Case{Group::MemoryLoad, Group::ProcessPage},
                        Case{Group::Time, Group::ProcessQuota}}) {
    CsvWriter csv([](const std::string&) { return std::unique_ptr<std::ostream>(); });
    // Line numbers rise with each record (10, then 11), so the record of c.first is the earlier
    // one and its file the one to be named.
    std::uint64_t line = 10;
    for (Group g : {c.first, c.second}) {
      Record record;
      record.group = g;
      record.mode = Mode::Ref;
      csv.add("t", Frame{line++, {}, Channel::Detailed, {}}, record);
    }
    EXPECT_FALSE(csv.finish());
    EXPECT_EQ(csv.error(), "cannot create " + CsvWriter::file_name(c.first, Mode::Ref));
  }
}

TEST(TextSummary, MatchesHandWrittenFile) {
  TraceSummary summary;
  std::ifstream in(fixture("small_trace.log"), std::ios::binary);
  std::ostringstream diagnostics;
  // The name "-" comes back in the messages below as "-:42:" and "-:44:". The null pointer means
  // that no CSV is written. Unreadable lines are skipped with a message and do not make
  // read_trace() fail.
  ASSERT_TRUE(read_trace(in, "-", summary, nullptr, diagnostics, nullptr));
  std::ostringstream text;
  write_text(text, compose_summary(summary));
  EXPECT_EQ(text.str(), read_file(fixture("small_trace.summary.txt")));
  EXPECT_EQ(diagnostics.str(),
            "zemapcs-report: -:42: skipped, record cut short: 09:41:20,ZEMAPCSDETAILED::ProcessSet:,"
            "Abs:,0,|,Viewer:Close,bye,1210,11\\nhost: shutting down\n"
            "zemapcs-report: -:44: skipped, value is not a number: 09:41:20,ZEMAPCSDETAILED::"
            "MemoryLoad:,Abs:,0,|,Viewer:Close,bye,40,16000,9600,24000,abc,134217727,13...\n");
}

// The fixture has markup among its trace texts. The page must hold it only in escaped form, and
// must have nothing that runs a script or loads something from elsewhere.
TEST(HtmlPage, IsSelfContainedAndEscapesTraceTexts) {
  TraceSummary summary;
  std::ifstream in(fixture("small_trace.log"), std::ios::binary);
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "small_trace.log", summary, nullptr, diagnostics, nullptr));
  std::ostringstream page;
  write_html(page, compose_summary(summary));
  const std::string html = page.str();
  std::string lower = html;
  // HTML tags and attributes may be in any case, so the search is done on a lower-case copy. The
  // parameter is unsigned char because std::tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "<b>" is here for the trace's own text, not as a danger in itself: the fixture has a
  // "<b>bold</b>" that would show up unescaped.
  for (const char* absent : {"<script", "<img", "<link", "<iframe", "<b>", "url(", "@import",
                             "src=\"", "href=", "https:"}) {
    EXPECT_EQ(lower.find(absent), std::string::npos) << absent;
  }
  // The absence of tags would also hold if the page left the texts out, so these checks ask for
  // the escaped texts themselves, with both kinds of quotes replaced.
  EXPECT_NE(html.find("&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=&quot;document.body.dataset.pwned=1&quot;&gt;"),
            std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos);
}

// The page's summary table shows the text summary's facts (all but the
// inputs and the probe's line counts, which the page shows elsewhere or not
// at all), in its own order.
TEST(HtmlPage, SummaryTableShowsTheComposedFacts) {
  TraceSummary summary;
  std::ifstream in(fixture("small_trace.log"), std::ios::binary);
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "small_trace.log", summary, nullptr, diagnostics, nullptr));
  const Summary model = compose_summary(summary);
  std::ostringstream page;
  write_html(page, model);
  const std::string html = page.str();
  const std::size_t table = html.find("id=\"summary-table\"");
  // Must stop the test here: substr() with npos as its start would throw.
  ASSERT_NE(table, std::string::npos);
  const std::string rows = html.substr(table, html.find("</table>", table) - table);
  const FactId order[] = {FactId::ProcessStart, FactId::TraceSpan,   FactId::ProcessElapsed,
                          FactId::WorkingSet,   FactId::PeakWorkingSet, FactId::PrivateUsage,
                          FactId::CommitPages,  FactId::MemoryLoad,  FactId::ProbeWarnings,
                          FactId::Lines,        FactId::Records,     FactId::WrappedChanges};
  // Each search starts where the row before it ended, so a row that stands earlier than `order`
  // says is not found and the test fails.
  std::size_t at = 0;
  for (FactId id : order) {
    const Fact* fact = model.fact(id);
    ASSERT_NE(fact, nullptr) << static_cast<int>(id);
    // The expected row is built from the composed fact, not from fixed text, so a new wording of a
    // fact needs no change here as long as the page shows the same.
    const std::string row = "<tr><th>" + html_escaped(fact->name) + "</th><td>" + html_escaped(fact->value) + "</td></tr>";
    const std::size_t found = rows.find(row, at);
    ASSERT_NE(found, std::string::npos) << row;
    at = found + row.size();
  }
  // No row may follow the last one in `order`; a fact added at the table's end must be added there
  // too.
  EXPECT_EQ(rows.find("<tr>", at), std::string::npos) << rows.substr(at);
}

#ifndef _WIN32
// Runs the tool through the shell; returns its exit status.
int run_tool(const std::string& arguments) {
  std::string command = std::string("\"") + ZEMAPCS_REPORT_EXE + "\" " + arguments;
  int status = std::system(command.c_str());
  // A tool ended by a signal has no exit status; -1 matches none of the statuses the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Double quotes keep a path with spaces as one argument. The shell still reads '$', '`', '"' and
// '\' inside them, so the path must have none of these.
std::string shell_quote(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Three statuses: 0 even where lines of the trace were skipped, 1 where an input or output fails,
// and 2 where the arguments are wrong.
TEST(ToolExitStatus, ZeroOnBadLinesNonZeroOnlyOnIoFailure) {
  TempDir dir;
  const auto trace = shell_quote(fixture("small_trace.log"));
  const auto out = shell_quote(dir.path() / "out.txt");
  const auto err = shell_quote(dir.path() / "err.txt");
  // A plain file, handed to --csv below where a folder is needed, so that the folder cannot be
  // made.
  write_file(dir.path() / "a-file", "x");

  struct Case {
    std::string arguments;
    int status;
  };
  // A missing input gives 1 even with a good one beside it. --csv makes its folder if need be,
  // while --html into a folder that does not exist fails. The last case ends at the option, as the
  // shell takes the redirections away, so --csv lacks its value.
  const Case cases[] = {
      {trace, 0},
      {"--summary - < " + trace, 0},
      {"--html " + shell_quote(dir.path() / "page.html") + " --csv " + shell_quote(dir.path() / "csv") + " " + trace, 0},
      {shell_quote(dir.path() / "missing.log") + " " + trace, 1},
      {"--html " + shell_quote(dir.path() / "no-such-folder" / "page.html") + " " + trace, 1},
      {"--csv " + shell_quote(dir.path() / "a-file") + " " + trace, 1},
      {"--frobnicate " + trace, 2},
      {"--csv", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_tool(c.arguments + " > " + out + " 2> " + err), c.status) << c.arguments;
  }
  // Left by the third case, which alone writes to these places; the check shows that its status 0
  // came with real output.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "page.html"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "csv" / "ProcessSet-Chn.csv"));
}

TEST(ToolExitStatus, MissingInputDoesNotStopTheOthers) {
  TempDir dir;
  const auto out = dir.path() / "out.txt";
  const auto err = dir.path() / "err.txt";
  EXPECT_EQ(run_tool(shell_quote(dir.path() / "missing.log") + " " + shell_quote(fixture("small_trace.log")) +
                     " > " + shell_quote(out) + " 2> " + shell_quote(err)),
            1);
  EXPECT_NE(read_file(err).find("cannot open"), std::string::npos);
  // The second input was still read and summed up: 28 records, with any number of blanks before
  // the figure so that the column's width doesn't matter.
  EXPECT_TRUE(std::regex_search(read_file(out), std::regex("\n  Records +28 ")));
}

TEST(ToolExitStatus, UnreadableInputGivesOnlyItsError) {
  TempDir dir;
  const auto out = dir.path() / "out.txt";
  const auto err = dir.path() / "err.txt";
  // A folder is tried as well as a missing file: on some systems it can be opened and fails only
  // when read, which is another path through the code.
  for (const std::filesystem::path& input : {dir.path() / "missing.txt", dir.path()}) {
    EXPECT_EQ(run_tool(shell_quote(input) + " > " + shell_quote(out) + " 2> " + shell_quote(err)), 1);
    EXPECT_EQ(read_file(out), "") << input;
    std::vector<std::string> lines = lines_of(read_file(err));
    // Exactly one line: the error must not be followed by a second message saying that the input
    // has no records.
    ASSERT_EQ(lines.size(), 1u) << input;
    EXPECT_NE(lines[0].find(input.string()), std::string::npos) << lines[0];
  }
}

// An output that is an input would destroy the trace: refused, before
// anything is read or written.
TEST(ToolExitStatus, OutputOverAnInputIsRefused) {
  TempDir dir;
  const std::string trace_text = read_file(fixture("small_trace.log"));
  const auto trace = dir.path() / "trace.txt";
  const auto csv_named = dir.path() / "ProcessSet-Chn.csv";
  const auto link = dir.path() / "link.txt";
  const auto err = dir.path() / "err.txt";

  struct Case {
    std::string arguments;
    std::filesystem::path input;  // the file that must stay as it was
  };
  // The clash has to be seen by which file it is, not by its name: the cases use the same path, a
  // hard link, a path with "." while the input comes by standard input, and a CSV folder in which
  // the input has the name of a file the tool would write, also reached through "sub/..".
  const Case cases[] = {
      {"--html " + shell_quote(trace) + " " + shell_quote(trace), trace},
      {"--html " + shell_quote(link) + " " + shell_quote(trace), trace},
      {"--html " + shell_quote(dir.path() / "." / "trace.txt") + " - < " + shell_quote(trace), trace},
      {"--csv " + shell_quote(dir.path()) + " " + shell_quote(csv_named), csv_named},
      {"--csv " + shell_quote(dir.path() / "sub" / "..") + " " + shell_quote(trace) + " " +
           shell_quote(csv_named), csv_named},
  };
  // Everything is set up afresh for each case, so that a run that did overwrite a file can't spoil
  // the next. The old link goes first because create_hard_link() throws if the name exists, and
  // "sub" must exist for "sub/.." to lead anywhere.
  for (const Case& c : cases) {
    write_file(trace, trace_text);
    write_file(csv_named, trace_text);
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(trace, link);
    std::filesystem::create_directories(dir.path() / "sub");
    EXPECT_EQ(run_tool(c.arguments + " > /dev/null 2> " + shell_quote(err)), 1) << c.arguments;
    // The status alone would not show that the file was opened for writing, and so emptied, before
    // the refusal.
    EXPECT_EQ(read_file(c.input), trace_text) << c.arguments;
    std::vector<std::string> lines = lines_of(read_file(err));
    ASSERT_EQ(lines.size(), 1u) << c.arguments;
    // rfind() with position 0 can match only at the start, so this tests how the line begins.
    EXPECT_EQ(lines[0].rfind("zemapcs-report: refusing to write ", 0), 0u) << lines[0];
  }
  // Another file in the folder is no clash.
  EXPECT_EQ(run_tool("--csv " + shell_quote(dir.path()) + " " + shell_quote(trace) + " 2> " +
                     shell_quote(err)),
            0);
}

TEST(ToolExitStatus, MessagesAreLimited) {
  TempDir dir;
  std::string trace;
  // The "ZEMAPCS:" at the start makes these count as lines of the library that can't be read.
  // Plain host text would instead end in "is this a trace?" and a failure status.
  for (int i = 0; i < 30; ++i) trace += "ZEMAPCS:not a record\n";
  write_file(dir.path() / "bad.log", trace);
  const auto err = dir.path() / "err.txt";
  EXPECT_EQ(run_tool("--max-messages 5 " + shell_quote(dir.path() / "bad.log") + " > /dev/null 2> " + shell_quote(err)), 0);
  std::vector<std::string> lines = lines_of(read_file(err));
  // 5 messages allowed by the limit, 1 on why there are no records and 1 on those left out: 7. The
  // last two do not count towards the limit.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "zemapcs-report: " + (dir.path() / "bad.log").string() +
                          ":1: skipped, not a record: ZEMAPCS:not a record");
  EXPECT_EQ(lines[5], "zemapcs-report: " + (dir.path() / "bad.log").string() +
                          ": 30 lines of the library but no records: 30 lines could not be read (see above)");
  // 30 bad lines less the 5 shown. The line before it still gives all 30.
  EXPECT_EQ(lines[6], "zemapcs-report: 25 more unparsed lines not shown");
}
#endif

}  // namespace
}  // namespace zemapcs_report
