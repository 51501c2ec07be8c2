// Steps per thread, on small traces worked out by hand: reports of two and
// three threads whose In and Out marks of the same class:function
// interleave, their durations and their threads' CPU times; and, without
// thread records, crossed steps whose self duration never goes negative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "model/summary.h"
#include "model/trace_summary.h"
#include "report.h"
#include "write/html.h"
#include "write/html_timeline.h"

namespace zemapcs_report {
namespace {

// One report: an absolute Time and ProcessSet record, and the thread
// record when `tid` is not 0.
struct Report {
  std::string stamp;  // "HH:MM:SS.uuuuuu"
  int tid;            // 0: no thread record
  const char* mark;
  const char* name;        // "Class:Function"
  std::int64_t cpu_micros; // the thread's user time (kernel time 0)
};

std::string thread_name(int tid) {
  switch (tid) {
    case 100: return "main";
    case 101: return "alpha";
    case 102: return "beta";
    case 103: return "";  // unnamed
    case 104: return "<script>alert(1)</script>\"q'";
  }
  return "t";
}

// The reports after a header record, as a trace from Init on starts.
std::string trace_of(const std::vector<Report>& reports) {
  std::string trace =
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
  for (const Report& r : reports) {
    const std::string lead = r.stamp + ",ZEMAPCSDETAILED:";
    const std::string fields = std::string(",Abs:,0,") + r.mark + "," + r.name + ",info,";
    trace += lead + ":Time" + fields + ",0,0,0\n";
    trace += lead + ":ProcessSet:" + fields + "10,10,10\n";
    if (r.tid != 0) {
      trace += lead + ":Thread:" + fields + "100," + std::to_string(r.tid) + ",0," +
               std::to_string(r.cpu_micros) + ",0,0," + thread_name(r.tid) + "\n";
    }
  }
  return trace;
}

struct Read {
  TraceSummary gathered;
  std::string diagnostics;
};

void read(Read& out, const std::vector<Report>& reports) {
  std::istringstream in(trace_of(reports));
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "t", out.gathered, nullptr, diagnostics, nullptr));
  out.diagnostics = diagnostics.str();
}

// thread|depth|name|count|duration total|duration self|cpu total ms|cpu self ms
std::vector<std::string> rows_of(const Summary& s) {
  std::vector<std::string> rows;
  for (const StepRow& row : s.steps) {
    rows.push_back(row.thread_name + "|" + std::to_string(row.depth) + "|" + step_row_name(row) +
                   "|" + row.cells[0] + "|" + row.cells[2] + "|" + row.cells[4] + "|" +
                   row.thread_cpu_ms[0] + "|" + row.thread_cpu_ms[2]);
  }
  return rows;
}

struct ThreadCase {
  const char* name;
  std::vector<Report> reports;
  std::vector<std::string> rows;
};

class StepsPerThread : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(StepsPerThread, MatchesAndNestsWithinEachThread) {
  Read r;
  read(r, GetParam().reports);
  const Summary s = compose_summary(r.gathered);
  EXPECT_EQ(rows_of(s), GetParam().rows);
  EXPECT_EQ(s.step_tree().crossed(), 0u);
  EXPECT_EQ(r.diagnostics, "");
}

// Two workers run the same W:Task, their marks interleaved: alpha's Out
// comes before beta's though beta's In came later. Matched across threads
// by name, alpha's Out would close beta's step (2 ms) and the two would
// cross; per thread, alpha's Task is 3 ms with 1 ms of CPU, beta's 5 ms
// with 2 ms. The main thread (first to report) comes first.
const ThreadCase kTwo = {
    "TwoWorkers",
    {
        {"10:00:00.000000", 100, "=>", "Main:run", 0},
        {"10:00:00.001000", 101, "=>", "W:Task", 100},
        {"10:00:00.002000", 102, "=>", "W:Task", 50},
        {"10:00:00.004000", 101, "<=", "W:Task", 1100},
        {"10:00:00.007000", 102, "<=", "W:Task", 2050},
        {"10:00:00.010000", 100, "<=", "Main:run", 3000},
    },
    {
        "main|0|Main:run|1|0.010000|0.010000|3.000|3.000",
        "alpha|0|W:Task|1|0.003000|0.003000|1.000|1.000",
        "beta|0|W:Task|1|0.005000|0.005000|2.000|2.000",
    },
};

// Three threads: alpha nests Inner in Outer while beta and an unnamed
// thread run Inner of their own in between. Alpha's Outer: 9 ms, 0.9 ms
// of CPU, 0.5 ms of it in its Inner (4 ms); its self: 5 ms and 0.4 ms.
// Beta runs Inner twice (2 ms each, 0.010 and 0.020 ms of CPU), 1 ms
// between them; the unnamed thread's Inner is 3 ms, shown by its id.
const ThreadCase kThree = {
    "ThreeThreadsNested",
    {
        {"10:00:00.000000", 101, "=>", "W:Outer", 1000},
        {"10:00:00.001000", 102, "=>", "W:Inner", 0},
        {"10:00:00.002000", 101, "=>", "W:Inner", 1200},
        {"10:00:00.002500", 103, "=>", "W:Inner", 7},
        {"10:00:00.003000", 102, "<=", "W:Inner", 10},
        {"10:00:00.004000", 102, "=>", "W:Inner", 10},
        {"10:00:00.005500", 103, "<=", "W:Inner", 8},
        {"10:00:00.006000", 101, "<=", "W:Inner", 1700},
        {"10:00:00.006000", 102, "<=", "W:Inner", 30},
        {"10:00:00.009000", 101, "<=", "W:Outer", 1900},
    },
    {
        "alpha|0|W:Outer|1|0.009000|0.005000|0.900|0.400",
        "alpha|1|W:Inner|1|0.004000|0.004000|0.500|0.500",
        "beta|0|W:Inner|2|0.004000|0.004000|0.030|0.030",
        "beta|0|(between steps)|1|0.001000|0.001000|0.000|0.000",
        "103|0|W:Inner|1|0.003000|0.003000|0.001|0.001",
    },
};

INSTANTIATE_TEST_SUITE_P(Threads, StepsPerThread, ::testing::Values(kTwo, kThree),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StepsPerThread, ThreadsHeadTheirTreesInTheOrderTheyFirstReport) {
  Read r;
  read(r, kThree.reports);
  const StepTree& tree = r.gathered.step_tree();
  ASSERT_EQ(tree.threads().size(), 3u);
  EXPECT_EQ(tree.threads()[0].thread_id, 101u);
  EXPECT_EQ(tree.threads()[1].name, "beta");
  EXPECT_EQ(tree.threads()[2].thread_id, 103u);
  EXPECT_EQ(thread_heading(tree, 0), "Thread alpha (thread 101)");
  EXPECT_EQ(thread_heading(tree, 2), "Thread thread 103");
}

// Without thread records the same class:function of several threads is
// matched by name, so steps cross; with a class per worker they still
// overlap each other inside their parent. Main's Outer (10 ms) holds
// A:Task (1 to 9 ms) and B:Task (2 to 9.5 ms): 15.5 ms of children, but
// their union is 8.5 ms, so Outer's self duration is 1.5 ms, not -5.5.
TEST(CrossedSteps, SelfDurationIsTheDurationLessTheUnionOfTheChildren) {
  Read r;
  read(r, {
              {"10:00:00.000000", 0, "=>", "Main:Outer", 0},
              {"10:00:00.001000", 0, "=>", "A:Task", 0},
              {"10:00:00.002000", 0, "=>", "B:Task", 0},
              {"10:00:00.009000", 0, "<=", "A:Task", 0},
              {"10:00:00.009500", 0, "<=", "B:Task", 0},
              {"10:00:00.010000", 0, "<=", "Main:Outer", 0},
          });
  const Summary s = compose_summary(r.gathered);
  EXPECT_EQ(rows_of(s), (std::vector<std::string>{
                            "|0|Main:Outer|1|0.010000|0.001500|-|-",
                            "|1|A:Task|1|0.008000|0.008000|-|-",
                            "|1|B:Task|1|0.007500|0.007500|-|-",
                        }));
  EXPECT_EQ(s.step_tree().crossed(), 2u);
  EXPECT_FALSE(s.step_tree().has_thread_records());
}

// Crossed children that cover their parent from start to end leave it no
// self time, never less: 10 ms less the union of A (10 ms) and B (9 ms),
// where the sum of the two would give -9 ms.
TEST(CrossedSteps, SelfDurationNeverNegative) {
  Read r;
  read(r, {
              {"10:00:00.000000", 0, "=>", "Main:Outer", 0},
              {"10:00:00.000000", 0, "=>", "A:Task", 0},
              {"10:00:00.001000", 0, "=>", "B:Task", 0},
              {"10:00:00.010000", 0, "<=", "A:Task", 0},
              {"10:00:00.010000", 0, "<=", "B:Task", 0},
              {"10:00:00.010000", 0, "<=", "Main:Outer", 0},
          });
  const Summary s = compose_summary(r.gathered);
  for (const StepRow& row : s.steps) {
    ASSERT_NE(row.cells[4], "-");
    EXPECT_NE(row.cells[4][0], '-') << step_row_name(row) << " self " << row.cells[4];
  }
  EXPECT_EQ(rows_of(s)[0], "|0|Main:Outer|1|0.010000|0.000000|-|-");
}

TEST(CrossedSteps, OneWarningNamesTheThreadRecord) {
  std::istringstream in(trace_of({
      {"10:00:00.000000", 0, "=>", "W:Task", 0},
      {"10:00:00.001000", 0, "=>", "W:Task", 0},
      {"10:00:00.002000", 0, "=>", "V:Other", 0},
      {"10:00:00.003000", 0, "<=", "W:Task", 0},
      {"10:00:00.004000", 0, "<=", "V:Other", 0},
      {"10:00:00.005000", 0, "<=", "W:Task", 0},
  }));
  ReportOptions options;
  options.inputs = {"-"};
  options.text_summary = false;
  std::ostringstream out, diagnostics;
  EXPECT_EQ(run_report(options, in, out, diagnostics), kExitOk);
  const std::string d = diagnostics.str();
  EXPECT_NE(d.find("ZEMAPCS_TracesThreads=1"), std::string::npos) << d;
  EXPECT_EQ(d.find("ZEMAPCS_TracesThreads=1"), d.rfind("ZEMAPCS_TracesThreads=1")) << d;
}

TEST(CrossedSteps, NoWarningWithThreadRecords) {
  std::istringstream in(trace_of(kTwo.reports));
  ReportOptions options;
  options.inputs = {"-"};
  options.text_summary = false;
  std::ostringstream out, diagnostics;
  EXPECT_EQ(run_report(options, in, out, diagnostics), kExitOk);
  EXPECT_EQ(diagnostics.str(), "");
}

// Four threads run the same step, with no thread records: their reports
// pair innermost first, so nothing crosses, and the step nests in itself.
std::vector<Report> same_step_on_four_threads(int first_tid) {
  std::vector<Report> reports;
  for (int i = 0; i < 8; ++i) {
    const int tid = first_tid == 0 ? 0 : first_tid + i % 4;
    reports.push_back({"10:00:00.00" + std::to_string(i) + "000", tid, i < 4 ? "=>" : "<=", "Worker:Task", 0});
  }
  return reports;
}

struct Reported {
  std::string out, diagnostics;
};

Reported report_of(const std::string& trace) {
  std::istringstream in(trace);
  ReportOptions options;
  options.inputs = {"-"};
  options.text_summary = true;
  std::ostringstream out, diagnostics;
  EXPECT_EQ(run_report(options, in, out, diagnostics), kExitOk);
  return {out.str(), diagnostics.str()};
}

std::size_t lines_with(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(what) != std::string::npos ? 1 : 0;
  return n;
}

TEST(SelfNestedSteps, AStepOpenedInsideItselfWarnsOncePerRun) {
  const Reported one = report_of(trace_of(same_step_on_four_threads(0)));
  EXPECT_EQ(lines_with(one.diagnostics, "nest in themselves"), 1u) << one.diagnostics;
  EXPECT_NE(one.diagnostics.find("zemapcs-report: standard input: steps of one name nest in themselves "
                                 "(3 times, first Worker:Task): recursion, or several threads reporting"),
            std::string::npos)
      << one.diagnostics;
  EXPECT_NE(one.diagnostics.find("ZEMAPCS_TracesThreads=1"), std::string::npos) << one.diagnostics;
  EXPECT_EQ(one.diagnostics.find("crossed"), std::string::npos) << one.diagnostics;
  EXPECT_NE(one.out.find("steps of one name nest in themselves"), std::string::npos) << one.out;

  // A file of two runs: a warning for each.
  const std::string trace =
      "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,"
      "Information,Information,Information,Information,Information,Information,Information\n" +
      trace_of(same_step_on_four_threads(0));
  const Reported two = report_of(trace + trace);
  EXPECT_EQ(lines_with(two.diagnostics, "nest in themselves"), 2u) << two.diagnostics;
  EXPECT_EQ(lines_with(two.diagnostics, "standard input#2: steps of one name"), 1u) << two.diagnostics;
}

TEST(SelfNestedSteps, NoWarningWithThreadRecordsOrWithoutNesting) {
  for (const std::vector<Report>& reports :
       {same_step_on_four_threads(100),
        // Recursion on one thread, which its thread records show.
        std::vector<Report>{{"10:00:00.000000", 100, "=>", "R:f", 0},
                            {"10:00:00.001000", 100, "=>", "R:f", 0},
                            {"10:00:00.002000", 100, "<=", "R:f", 0},
                            {"10:00:00.003000", 100, "<=", "R:f", 0}},
        std::vector<Report>{{"10:00:00.000000", 0, "=>", "A:Outer", 0},
                                                            {"10:00:00.001000", 0, "=>", "A:Inner", 0},
                                                            {"10:00:00.002000", 0, "<=", "A:Inner", 0},
                                                            {"10:00:00.003000", 0, "=>", "A:Inner", 0},
                                                            {"10:00:00.004000", 0, "<=", "A:Inner", 0},
                                                            {"10:00:00.005000", 0, "<=", "A:Outer", 0}}}) {
    const Reported r = report_of(trace_of(reports));
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_EQ(r.out.find("nest in themselves"), std::string::npos) << r.out;
  }
}

// The page made of `reports`, its timeline kept.
void page_of(const std::vector<Report>& reports, std::string& html) {
  std::istringstream in(trace_of(reports));
  TraceSummary gathered;
  gathered.keep_timeline(true);
  std::ostringstream diagnostics, page;
  ASSERT_TRUE(read_trace(in, "t", gathered, nullptr, diagnostics, nullptr));
  write_html(page, compose_summary(gathered));
  html = page.str();
}

// The page's timeline: one row per thread, in the order of the threads,
// a bar per step; a hostile thread name stays text.
TEST(ThreadTimeline, OneRowPerThreadAndHostileNamesInert) {
  std::vector<Report> reports = kThree.reports;
  reports.push_back({"10:00:00.009500", 104, "=>", "W:<b>Task</b>", 0});
  reports.push_back({"10:00:00.009900", 104, "<=", "W:<b>Task</b>", 0});
  std::string html;
  ASSERT_NO_FATAL_FAILURE(page_of(reports, html));
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<g class=\"timeline-thread\""), 4u);
  EXPECT_EQ(count("<rect class=\"bar\""), 6u);  // Outer, Inner, 2 x Inner, Inner, Task
  EXPECT_LT(html.find("data-thread=\"0\"><text class=\"thread-label\" x=\"4\" y=\"15\">alpha"),
            html.find("data-thread=\"1\"><text"));
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>Task"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;q"), std::string::npos);
}

// "10:00:00.000000" plus `micros`.
std::string stamp_after(std::int64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "10:%02lld:%02lld.%06lld", static_cast<long long>(micros / 60000000),
                static_cast<long long>(micros / 1000000 % 60), static_cast<long long>(micros % 1000000));
  return text;
}

// Past 2,000 steps a thread's row keeps the 1,999 longest bars, longest
// first and, among equally long ones, the earlier; one merged bar stands for
// the rest and spans them and the shortest bar kept.
TEST(ThreadTimeline, PastTheBoundTheLongestBarsAreKeptAndTheRestMerged) {
  constexpr std::size_t kSteps = 2500;
  std::vector<Report> reports;
  std::deque<std::string> names;  // the reports point into it
  struct Span {
    std::int64_t begin, end;
  };
  std::vector<Span> spans;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < kSteps; ++i) {
    const std::int64_t duration = 1 + static_cast<std::int64_t>(i * 613 % 1250);  // each twice
    spans.push_back({at, at + duration});
    const std::string name = "W:S" + std::to_string(i);
    names.push_back(name);
    reports.push_back({stamp_after(at), 100, "=>", names.back().c_str(), 0});
    reports.push_back({stamp_after(at + duration), 100, "<=", names.back().c_str(), 0});
    at += duration + 10;
  }
  std::string html;
  ASSERT_NO_FATAL_FAILURE(page_of(reports, html));

  std::vector<std::size_t> order(kSteps);
  for (std::size_t i = 0; i < kSteps; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return spans[a].end - spans[a].begin > spans[b].end - spans[b].begin;
  });
  std::vector<std::size_t> shown;
  const std::string title = "<title>W:S";
  for (std::size_t pos = html.find(title); pos != std::string::npos; pos = html.find(title, pos + 1)) {
    shown.push_back(std::stoul(html.substr(pos + title.size(), 6)));
  }
  ASSERT_EQ(shown.size(), kMaxBarsPerThread - 1);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), order.begin()));

  std::int64_t begin = spans[order[kMaxBarsPerThread - 2]].begin;
  std::int64_t end = spans[order[kMaxBarsPerThread - 2]].end;
  for (std::size_t i = kMaxBarsPerThread - 2; i < kSteps; ++i) {
    begin = std::min(begin, spans[order[i]].begin);
    end = std::max(end, spans[order[i]].end);
  }
  // In percent of the width, the axis from 0.5% to 99.5%; the bar below
  // its thread's name.
  const std::int64_t span = spans.back().end;
  auto percent = [](std::int64_t thousandths) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld%%", static_cast<long long>(thousandths / 1000),
                  static_cast<long long>(thousandths % 1000));
    return std::string(text);
  };
  const std::string merged = "<rect class=\"bar merged\" x=\"" + percent(500 + begin * 99000 / span) +
                             "\" y=\"18\" width=\"" +
                             percent(std::max<std::int64_t>(100, (end - begin) * 99000 / span)) +
                             "\" height=\"10\"><title>(501 short steps)</title>";
  EXPECT_NE(html.find(merged), std::string::npos) << merged;
}

}  // namespace
}  // namespace zemapcs_report
