// The text summary at a terminal's width: the step table fits it (names
// abbreviated from the middle, columns left out self figures first, and
// named), --wide keeps every column, the rows are the heaviest steps with
// the steps they lie in, and the peaks say when and in which step.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/summary.h"
#include "report.h"
#include "test_support.h"
#include "write/text.h"
#include "write/text_escape.h"
#include "write/text_table.h"

namespace zemapcs_report {
namespace {

// One report of `name` ("Class:Function") with `mark` at `stamp`: the
// working set `ws` MB.
std::string report(const std::string& stamp, const char* mark, const std::string& name, int ws) {
  return stamp + ",ZEMAPCSDETAILED::ProcessSet:,Abs:,0," + mark + "," + name + ",x,0," + std::to_string(ws) +
         "," + std::to_string(ws) + "\n";
}

std::string stamp_of(int millis) {
  char text[32];
  std::snprintf(text, sizeof text, "10:%02d:%02d.%03d", millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
  return text;
}

// Headers, then `steps` steps, one inside the other when `nested`, each
// growing the working set by its index: distinct names, long when asked.
std::string step_trace(int steps, bool long_names) {
  std::string trace =
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
  const std::string long_part = long_names ? "VeryLongNamespaceForTheHost::RenderingSubsystem::Detail" : "C";
  int t = 0;
  for (int i = 0; i < steps; ++i) {
    const std::string name = long_part + std::to_string(i) + ":" +
                             (long_names ? "LoadEverythingThatTheDocumentNeedsBeforeLayout" : "f") + std::to_string(i);
    trace += report(stamp_of(t), "=>", name, 100);
    trace += report(stamp_of(t + 5), "<=", name, 100 + i);
    t += 10;
  }
  return trace;
}

struct Text {
  std::string out;
  std::string err;
};

Text summary_text(const std::string& trace, const TextOptions& options) {
  TraceSummary summary;
  std::istringstream in(trace);
  std::ostringstream err;
  EXPECT_TRUE(read_trace(in, "t", summary, nullptr, err, nullptr));
  std::ostringstream out;
  write_text(out, compose_summary(summary), options);
  return {out.str(), err.str()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The step table's lines: from its header to its notes ("  (...") or the
// blank line after it.
std::vector<std::string> step_table_lines(const std::string& text) {
  std::vector<std::string> table;
  bool in_table = false;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("Step ", 0) == 0 && line.find("Count") != std::string::npos) in_table = true;
    if (in_table && (line.empty() || line.rfind("  (", 0) == 0)) break;
    if (in_table) table.push_back(line);
  }
  return table;
}

struct WidthCase {
  const char* name;
  std::size_t width;
  bool wide;
};

class StepTableWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StepTableWidth, FitsAndNamesWhatItLeftOut) {
  const WidthCase& c = GetParam();
  TextOptions options;
  options.width = c.width;
  options.wide = c.wide;
  const Text text = summary_text(step_trace(5, true), options);
  const std::vector<std::string> table = step_table_lines(text.out);
  ASSERT_GE(table.size(), 6u) << text.out;
  std::size_t widest = 0;
  for (const std::string& line : table) widest = std::max(widest, display_width(line));
  if (c.wide) {
    // Every column, every name whole.
    EXPECT_GT(widest, 200u);
    for (const char* title : {"WS self", "CPU self", "Crossed", "Faults largest", "Whole s"}) {
      EXPECT_NE(table[0].find(title), std::string::npos) << title;
    }
    EXPECT_NE(text.out.find("VeryLongNamespaceForTheHost::RenderingSubsystem::Detail4:"
                            "LoadEverythingThatTheDocumentNeedsBeforeLayout4"),
              std::string::npos);
    EXPECT_EQ(text.out.find("left out"), std::string::npos);
    return;
  }
  EXPECT_LE(widest, c.width) << text.out;
  // Self figures go first; the totals that matter most stay.
  EXPECT_EQ(table[0].find("WS self"), std::string::npos);
  EXPECT_EQ(table[0].find("CPU self"), std::string::npos);
  for (const char* title : {"Count", "Duration", "Working set"}) {
    EXPECT_NE(table[0].find(title), std::string::npos) << title;
  }
  EXPECT_NE(text.out.find("left out to fit " + std::to_string(c.width) + " columns: WS self, Priv. self"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("--wide shows every column"), std::string::npos);
  // A name too long is cut in its middle: its start and its end stay.
  EXPECT_NE(text.out.find("VeryLong"), std::string::npos);
  EXPECT_NE(text.out.find("BeforeLayout4 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\xE2\x80\xA6"), std::string::npos);
  for (const std::string& line : lines_of(text.out)) {
    if (line.rfind("  (", 0) == 0) {
      EXPECT_LE(display_width(line), c.width) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, StepTableWidth,
                         ::testing::Values(WidthCase{"Columns80", 80, false}, WidthCase{"Columns120", 120, false},
                                           WidthCase{"Wide", 80, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StepTableRows, HeaviestStepsWithTheirAncestorsAndACountOfTheRest) {
  // 3000 distinct steps at the top, the working set growing by the index;
  // and one deep step, light itself, inside a heavy one.
  std::string trace = step_trace(3000, false);
  trace += report("11:00:00.000", "=>", "Outer:o", 0);
  trace += report("11:00:00.001", "=>", "Inner:i", 0);
  trace += report("11:00:00.002", "<=", "Inner:i", 9000);
  trace += report("11:00:00.003", "<=", "Outer:o", 9001);
  const Text text = summary_text(trace, TextOptions{});
  const std::vector<std::string> table = step_table_lines(text.out);
  // The header, 30 steps and the between row, last: the lightest.
  ASSERT_EQ(table.size(), 32u) << text.out;
  EXPECT_EQ(table[31].rfind("(between steps)", 0), 0u);
  // Heaviest first: Outer (9001 MB) with Inner below it, then C2999:f2999.
  EXPECT_EQ(table[1].rfind("Outer:o", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("  Inner:i", 0), 0u) << table[2];
  EXPECT_EQ(table[3].rfind("C2999:f2999", 0), 0u) << table[3];
  EXPECT_EQ(table[30].rfind("C2972:f2972", 0), 0u) << table[30];
  EXPECT_NE(text.out.find("(2972 more steps, lighter than these: --rows all lists them; --csv DIR writes "
                          "every step to DIR/steps.csv)"),
            std::string::npos)
      << text.out;
  // The summary's size does not follow the trace's length.
  EXPECT_LT(text.out.size(), 10000u);

  TextOptions all;
  all.step_rows.reset();
  EXPECT_EQ(step_table_lines(summary_text(trace, all).out).size(), 1u + 1u + 3002u);
}

TEST(StepTableRows, AStepChosenBringsItsAncestors) {
  // Limit 1: the heaviest step is deep; the steps it lies in come with it.
  std::string trace = report("10:00:00.000", "=>", "A:a", 0);
  trace += report("10:00:00.001", "=>", "B:b", 0);
  trace += report("10:00:00.002", "=>", "C:c", 0);
  trace += report("10:00:00.003", "<=", "C:c", 500);
  trace += report("10:00:00.004", "<=", "B:b", 400);
  trace += report("10:00:00.005", "<=", "A:a", 300);
  trace += report("10:00:00.006", "=>", "D:d", 300);
  trace += report("10:00:00.007", "<=", "D:d", 310);
  TextOptions options;
  options.step_rows = 1;
  const std::vector<std::string> table = step_table_lines(summary_text(trace, options).out);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[1].rfind("A:a", 0), 0u);
  EXPECT_EQ(table[2].rfind("  B:b", 0), 0u);
  EXPECT_EQ(table[3].rfind("    C:c", 0), 0u);
  EXPECT_EQ(table[4].rfind("(between steps)", 0), 0u);
}

TEST(SummaryPeaks, SayWhenAndInWhichStep) {
  std::string trace = report("14:02:10.000", "=>", "Host:Load", 50);
  trace += report("14:02:11.204", "|", "Host:Progress", 81);  // a point inside Host:Load
  trace += report("14:02:12.000", "<=", "Host:Load", 60);
  trace += report("14:02:13.000", "|", "Host:Idle", 70);  // no step open
  const Text text = summary_text(trace, TextOptions{});
  EXPECT_NE(text.out.find("81 MB at 14:02:11.204 in Host:Load (line 2)"), std::string::npos) << text.out;

  const Text outside = summary_text(report("09:00:00.000", "|", "Host:Idle", 70), TextOptions{});
  EXPECT_NE(outside.out.find("70 MB at 09:00:00.000 (line 1)"), std::string::npos) << outside.out;
}

// One report with a thread record of thread `tid`.
std::string thread_report(const std::string& stamp, const char* mark, const std::string& name, int ws, int tid) {
  const std::string lead = stamp + ",ZEMAPCSDETAILED::";
  const std::string fields = std::string(":,Abs:,0,") + mark + "," + name + ",x,";
  return lead + "ProcessSet" + fields + "0," + std::to_string(ws) + "," + std::to_string(ws) + "\n" + lead +
         "Thread" + fields + "100," + std::to_string(tid) + ",0,0,0,0,t" + std::to_string(tid) + "\n";
}

TEST(SummaryPeaks, TheStepIsTheOneOpenOnTheReportsThread) {
  // Thread 1 is inside A:Load when thread 2, inside none, reports the peak;
  // then thread 2 opens B:Work, and thread 1 reports a higher one.
  std::string trace = thread_report("10:00:00.000", "=>", "A:Load", 10, 1);
  trace += thread_report("10:00:00.100", "|", "B:Tick", 50, 2);
  std::string text = summary_text(trace, TextOptions{}).out;
  EXPECT_NE(text.find("50 MB at 10:00:00.100 (line 3)"), std::string::npos) << text;
  trace += thread_report("10:00:00.200", "=>", "B:Work", 10, 2);
  trace += thread_report("10:00:00.300", "|", "A:Tick", 60, 1);
  text = summary_text(trace, TextOptions{}).out;
  EXPECT_NE(text.find("60 MB at 10:00:00.300 in A:Load (line 7)"), std::string::npos) << text;
}

TEST(SummaryFacts, AShortRunTakesItsSpanFromTheStamps) {
  // Elapsed 12 s in both Time records; the stamps are 270 ms apart.
  std::string trace;
  for (const char* stamp : {"10:00:00.100", "10:00:00.370"}) {
    trace += std::string(stamp) + ",ZEMAPCSDETAILED::Time,Abs:,0,|,A:f,x,2024-03-05 08:40:02,0,0,12\n";
  }
  const Text text = summary_text(trace, TextOptions{});
  EXPECT_NE(text.out.find("Process elapsed                    12 s to 12 s (the run took 270 ms by its clock "
                          "stamps;"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Trace span                         10:00:00.100 to 10:00:00.370, 270 ms"),
            std::string::npos);
  EXPECT_EQ(text.out.find("since 1601"), std::string::npos);
}

TEST(TextTableFit, AbbreviatesFromTheMiddleAndKeepsTheIndentation) {
  EXPECT_EQ(abbreviate_middle("abcdefghij", 5), "ab\xE2\x80\xA6ij");
  EXPECT_EQ(abbreviate_middle("    abcdefghijklmnop", 14), "    abcde\xE2\x80\xA6mnop");
  EXPECT_EQ(abbreviate_middle("short", 10), "short");
  EXPECT_EQ(display_width(abbreviate_middle("\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 4)), 4u);
  EXPECT_EQ(wrap_text("one two three", 9, "  "), "  one two\n  three\n");
}

// Long names that differ only in their middle: cut from the middle they
// would read the same, so each keeps the part where it differs.
TEST(TextTableFit, NamesShortenedAlikeKeepWhereTheyDiffer) {
  TextTable table;
  table.header = {"Step", "Count"};
  table.right = {false, true};
  table.shrink = {true, false};
  table.max_width = 40;
  const std::string lead = "  Host::RenderingSubsystem", end = "WithMoreWordsAtTheEnd";
  for (const char* middle : {"AlphaPass", "BetaPass", "GammaPass", "AlphaPassTwo"}) {
    table.rows.push_back({lead + middle + end, "1"});
  }
  table.rows.push_back({"  Host:Short", "2"});
  std::ostringstream out;
  table.write(out);
  std::istringstream lines(out.str());
  std::vector<std::string> shown;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(display_width(line), 40u) << line;
    shown.push_back(line);
  }
  ASSERT_EQ(shown.size(), 6u) << out.str();
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << out.str();
  EXPECT_EQ(shown[5].rfind("  Host:Short  ", 0), 0u) << shown[5];  // short enough: as it is
  EXPECT_EQ(shown[1].rfind("  Host::", 0), 0u) << shown[1];  // the indentation and the start stay
  EXPECT_NE(shown[2].find("Beta"), std::string::npos) << shown[2];
}

}  // namespace
}  // namespace zemapcs_report
