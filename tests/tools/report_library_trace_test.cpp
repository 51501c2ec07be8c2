// Traces the library itself writes, under known counter values, read back
// by the tool: the "Chn:" chain rebuilt into absolute figures, glued lines
// of levels 0 and 1, and stamps with fractions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/report_points.h"
#include "model/step_tree.h"
#include "model/summary.h"
#include "read/bounded_line.h"
#include "read/trace_reader.h"
#include "report.h"
#include "support/ChildProcess.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;

// Runs the trace writer (its scenario, level and further arguments);
// returns the trace it wrote.
std::string write_trace(const TempDir& dir, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& extra = {}) {
  std::string name;
  for (const std::string& a : arguments) name += a + "-";
  const std::string trace = (dir.path() / (name + ".txt")).string();
  std::remove(trace.c_str());
  zema::testing::ChildStart start;
  start.program = ZEMAPCS_TRACE_WRITER;
  start.arguments = arguments;
  start.environment = {{"KORTRACE_ACTIVE", "all"}, {"KORTRACE_OUTPUT", trace}};
  for (const auto& [name, value] : extra) start.environment[name] = value;
  const std::string errors = (dir.path() / "writer-stderr.txt").string();
  const int null = ::open("/dev/null", O_WRONLY);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  start.stdoutFd = null;
  start.stderrFd = err;
  const pid_t pid = zema::testing::startChild(start);
  EXPECT_GT(pid, 0);
  const int status = zema::testing::waitForChild(pid);
  ::close(null);
  ::close(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << read_file(errors);
  return read_file(trace);
}

std::string write_trace(const TempDir& dir, const std::string& scenario, int level,
                        const std::map<std::string, std::string>& extra = {}) {
  return write_trace(dir, {scenario, std::to_string(level)}, extra);
}

// The reports of a trace as the tool gathers them.
std::vector<ReportPoint> reports_of(const std::string& trace) {
  std::vector<ReportPoint> points;
  ReportAssembler assembler([&](std::unique_ptr<ReportPoint>& p) { points.push_back(*p); });
  struct Handler : TraceHandler {
    ReportAssembler& assembler;
    explicit Handler(ReportAssembler& a) : assembler(a) {}
    void on_record(const Frame& frame, const Record& record) override { assembler.add_record(frame, record); }
    void on_header(const Frame& frame, const HeaderRecord&) override { assembler.add_other_line(frame); }
    void on_probe(const Frame& frame, const ProbeLine&) override { assembler.add_other_line(frame); }
    void on_start(const Frame& frame, const StartLine&) override { assembler.add_other_line(frame); }
  } handler(assembler);
  assembler.begin_source(0);
  TraceReader reader(handler);
  std::istringstream in(trace);
  reader.read(in);
  assembler.finish();
  return points;
}

TEST(LibraryTrace, ChangeChainRebuiltEqualsTheAbsoluteFiguresAtTheSamePoints) {
  TempDir dir;
  const std::vector<ReportPoint> points = reports_of(write_trace(dir, "chain", 2));
  std::size_t compared = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const ReportPoint& abs = points[i];
    const ReportPoint& before = points[i - 1];
    if (abs.mode != Mode::Abs) continue;
    ASSERT_TRUE(before.mode == Mode::Chn || before.mode == Mode::Rel) << abs.information;
    ASSERT_EQ(before.information, abs.information);
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      ASSERT_TRUE(before.levels[f].absolute()) << abs.information << " figure " << f;
      EXPECT_EQ(before.levels[f].value, abs.levels[f].value) << abs.information << " figure " << f;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 7u);  // six change reports and one "Rel:"
}

TEST(LibraryTrace, ChartsOfTheChainMatchTheAbsoluteReports) {
  TempDir dir;
  const std::string trace = write_trace(dir, "chain", 2);
  TraceSummary summary;
  std::istringstream in(trace);
  std::ostringstream diagnostics;
  ASSERT_TRUE(read_trace(in, "t", summary, nullptr, diagnostics, nullptr));
  EXPECT_EQ(diagnostics.str(), "");
  for (const Series* series : {&summary.working_set_series(), &summary.private_usage_series(),
                               &summary.cpu_series(), &summary.commit_series(), &summary.memory_load_series()}) {
    // Init's reference point, then pairs: a change or "Rel:" report and the
    // "Abs:" report at the same figures; the halfway reference point.
    const auto& p = series->points();
    ASSERT_EQ(p.size(), 16u);
    std::size_t pairs = 0;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
      if (p[i].information != p[i + 1].information) continue;
      EXPECT_EQ(p[i].value, p[i + 1].value) << p[i].information;
      ++pairs;
    }
    EXPECT_EQ(pairs, 7u);
  }
}

// The summary of a trace, read as the tool reads it.
struct Read {
  TraceSummary summary;
  std::string diagnostics;
};

void read_into(const std::string& trace, Read& read) {
  std::istringstream in(trace);
  std::ostringstream diagnostics;
  read.summary.keep_timeline(true);
  ASSERT_TRUE(read_trace(in, "t", read.summary, nullptr, diagnostics, nullptr));
  read.diagnostics = diagnostics.str();
}

std::vector<std::string> tree_rows(const StepTree& tree) {
  std::vector<std::string> rows;
  tree.visit([&](const StepNode& n) {
    std::string row(2 * n.depth, ' ');
    row += n.between ? std::string("(between)") : tree.names()[n.name].function_name;
    row += " x" + std::to_string(n.count);
    for (std::size_t c = 0; c < kCostCount; ++c) {
      row += ' ' + std::to_string(n.costs[c].total) + '/' + std::to_string(n.costs[c].self_total);
    }
    rows.push_back(row);
  });
  return rows;
}

// At levels 0 and 1 the library writes no line ends: the whole trace of a
// channel comes out as one line at unload. It reads as the level-2 trace.
TEST(LibraryTrace, LinesRunTogetherAtLevelsZeroAndOneReadAsAtLevelTwo) {
  TempDir dir;
  Read level2;
  read_into(write_trace(dir, "steps", 2), level2);
  ASSERT_EQ(level2.summary.lines().glued_lines, 0u);
  const std::vector<std::string> expected = tree_rows(level2.summary.step_tree());
  // Costs under the fake counters (working set, private, faults, CPU).
  EXPECT_EQ(expected, (std::vector<std::string>{"Outer x1 118/73 45/27 2015/1209 22/12",
                                                "  Inner x2 45/45 18/18 806/806 10/10",
                                                "(between) x2 56/56 18/18 806/806 10/10"}));
  for (int level : {0, 1}) {
    const std::string trace = write_trace(dir, "steps", level);
    Read read;
    read_into(trace, read);
    EXPECT_EQ(read.diagnostics, "") << level;
    EXPECT_GT(read.summary.lines().glued_lines, 50u) << level;
    EXPECT_LT(read.summary.lines().physical_lines, 20u) << level;
    EXPECT_EQ(read.summary.records(), level2.summary.records()) << level;
    EXPECT_EQ(read.summary.header_records(), level2.summary.header_records()) << level;
    EXPECT_EQ(tree_rows(read.summary.step_tree()), expected) << level;
  }
}

// At levels 0 and 1 each channel's text stays open until its line is full
// (64 KiB): long texts end a detailed line inside a report, and a line of
// the basic channel's probe reports stands between the two parts. The
// report's records still make one report: every In finds its Out.
struct PairsCase {
  int level;
  std::size_t text_bytes;
};

class LibraryTracePairs : public ::testing::TestWithParam<PairsCase> {};

TEST_P(LibraryTracePairs, EveryPairIsOneStepAtTheTop) {
  TempDir dir;
  const PairsCase c = GetParam();
  const std::string bytes = std::to_string(c.text_bytes);
  Read level2;
  read_into(write_trace(dir, {"pairs", "2", bytes}), level2);
  Read read;
  read_into(write_trace(dir, {"pairs", std::to_string(c.level), bytes}), read);
  EXPECT_EQ(read.diagnostics, "");
  EXPECT_EQ(read.summary.unparsed(), 0u);
  std::size_t steps = 0;
  read.summary.step_tree().visit([&](const StepNode& n) {
    if (n.between) return;
    ++steps;
    EXPECT_EQ(n.depth, 0u) << read.summary.step_tree().names()[n.name].function_name;
    EXPECT_EQ(n.count, 1u) << read.summary.step_tree().names()[n.name].function_name;
  });
  EXPECT_EQ(steps, 40u);
  EXPECT_EQ(tree_rows(read.summary.step_tree()), tree_rows(level2.summary.step_tree()));
  EXPECT_EQ(read.summary.records(), level2.summary.records());
}

INSTANTIATE_TEST_SUITE_P(
    LongTexts, LibraryTracePairs,
    ::testing::Values(PairsCase{0, 1000}, PairsCase{1, 1000}, PairsCase{0, 9000}, PairsCase{1, 30000}),
    [](const ::testing::TestParamInfo<PairsCase>& info) {
      return "Level" + std::to_string(info.param.level) + "Text" + std::to_string(info.param.text_bytes);
    });

// A step whose Out carries a 1 MiB information text, at every level: the
// step is in steps.csv, and the record's text in its CSV is cut to the
// bound, "…" after it.
TEST(LibraryTrace, StepWithAMebibyteOfInformationIsKept) {
  TempDir dir;
  for (int level : {2, 0}) {
    const std::string trace = (dir.path() / ("long-" + std::to_string(level) + ".txt")).string();
    zemapcs_report_test::write_file(trace, write_trace(dir, {"long", std::to_string(level), "1048576"}));
    ReportOptions options;
    options.inputs = {trace};
    options.csv_directory = (dir.path() / ("csv-" + std::to_string(level))).string();
    std::istringstream none;
    std::ostringstream out, err;
    ASSERT_EQ(run_report(options, none, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "") << level;
    const std::string steps = read_file(*options.csv_directory + "/steps.csv");
    EXPECT_NE(steps.find("\n0,Long,step,1,0,"), std::string::npos) << level << "\n" << steps;
    const std::string records = read_file(*options.csv_directory + "/ProcessSet-Chn.csv");
    const std::string cut = "point 1 " + std::string(kMaxFieldBytes - 8, 'x') + std::string(kCutMarker) + ",";
    EXPECT_NE(records.find(cut), std::string::npos) << level;
    EXPECT_LT(records.size(), 4 * kMaxFieldBytes) << level;
  }
}

// Microsecond stamps: every step has a duration from its stamps.
TEST(LibraryTrace, MicrosecondStampsGiveStepDurations) {
  TempDir dir;
  Read read;
  read_into(write_trace(dir, "steps", 2, {{"ZEMAPCS_TracesTimePrecision", "us"}}), read);
  ASSERT_FALSE(read.summary.first_stamp().empty());
  EXPECT_EQ(read.summary.first_stamp().size(), 15u) << read.summary.first_stamp();  // HH:MM:SS.uuuuuu
  std::size_t steps = 0;
  read.summary.step_tree().visit([&](const StepNode& n) {
    if (n.between) return;
    ++steps;
    EXPECT_EQ(n.duration.micros.count, n.count);
    EXPECT_FALSE(n.duration.whole_seconds);
    EXPECT_EQ(n.duration.fraction_digits, 6);
    EXPECT_GE(n.duration.micros.largest, 0);
  });
  EXPECT_EQ(steps, 2u);
  EXPECT_TRUE(read.summary.working_set_series().timed());
  EXPECT_TRUE(std::regex_search(trace_span_text(read.summary), std::regex(", [0-9.]+ (\xC2\xB5s|ms|s)$")))
      << trace_span_text(read.summary);
}

// The JSON export of a trace: parsed, every event has the fields its kind
// needs, slices nest on every track, counters are numbers.
TEST(LibraryTrace, TraceJsonNestsOnEveryTrackAndCountsInNumbers) {
  TempDir dir;
  // Two inputs: nested steps with microsecond stamps, and a hand-made trace
  // whose steps cross (reports from two threads) and whose Out has no In.
  const std::string nested = (dir.path() / "nested.txt").string();
  zemapcs_report_test::write_file(nested, write_trace(dir, "steps", 2, {{"ZEMAPCS_TracesTimePrecision", "us"}}));
  const std::string crossed = (dir.path() / "crossed.txt").string();
  std::string text;
  const char* kReports[][3] = {{"10:00:00.000100", "|", "main"}, {"10:00:00.100000", "=>", "A"},
                               {"10:00:00.200000", "=>", "B"},   {"10:00:00.300000", "<=", "A"},
                               {"10:00:00.400000", "=>", "C"},   {"10:00:00.500000", "<=", "C"},
                               {"10:00:00.600000", "<=", "B"},   {"10:00:00.700000", "<=", "Lost"}};
  int ws = 10;
  for (const auto& r : kReports) {
    ws += 3;
    text += std::string(r[0]) + ",ZEMAPCSDETAILED::ProcessSet:," + (ws == 13 ? "Ref:" : "Chn:") + ",1," + r[1] +
            ",T:" + r[2] + ",\"quoted\" \\ info," + (ws == 13 ? "40,13,20" : "0,3,1") + "\n";
  }
  zemapcs_report_test::write_file(crossed, text);

  ReportOptions options;
  options.inputs = {nested, crossed};
  options.trace_json_file = (dir.path() / "trace.json").string();
  std::istringstream none;
  std::ostringstream out, err;
  ASSERT_EQ(run_report(options, none, out, err), 0) << err.str();
  const nlohmann::json doc = nlohmann::json::parse(read_file(*options.trace_json_file));
  ASSERT_TRUE(doc.at("traceEvents").is_array());

  struct Slice {
    std::int64_t begin, end;
    std::string name;
  };
  std::map<std::string, std::vector<Slice>> tracks;  // pid/tid, or pid/async id
  std::map<std::string, std::int64_t> async_begin;
  std::map<std::string, std::string> async_name;
  std::size_t slices = 0, crossed_slices = 0, instants = 0, counters = 0;
  std::map<std::int64_t, std::string> process_names;
  for (const nlohmann::json& e : doc["traceEvents"]) {
    ASSERT_TRUE(e.at("name").is_string()) << e;
    ASSERT_TRUE(e.at("ph").is_string()) << e;
    ASSERT_TRUE(e.at("pid").is_number_integer()) << e;
    const std::string ph = e["ph"];
    const std::string pid = std::to_string(e["pid"].get<std::int64_t>());
    if (ph == "M") {
      if (e["name"] == "process_name") process_names[e["pid"]] = e.at("args").at("name");
      continue;
    }
    ASSERT_TRUE(e.at("ts").is_number()) << e;
    const std::int64_t ts = e["ts"];
    EXPECT_GE(ts, 0) << e;
    if (ph == "X") {
      ++slices;
      ASSERT_TRUE(e.at("dur").is_number()) << e;
      ASSERT_GE(e["dur"].get<std::int64_t>(), 0) << e;
      const nlohmann::json& args = e.at("args");
      EXPECT_TRUE(args.at("information").is_string()) << e;
      EXPECT_TRUE(args.at("working set MB").is_number_integer()) << e;
      EXPECT_TRUE(args.at("duration s").is_number()) << e;
      EXPECT_FALSE(args.at("duration in whole seconds").get<bool>()) << e;
      tracks[pid + "/" + std::to_string(e.at("tid").get<int>())].push_back({ts, ts + e["dur"].get<std::int64_t>(), e["name"]});
    } else if (ph == "b" || ph == "e") {
      const std::string key = pid + "/async " + e.at("id").dump() + "/" + e.at("cat").get<std::string>();
      if (ph == "b") {
        EXPECT_TRUE(e.at("args").at("crossed").get<bool>()) << e;
        async_begin[key] = ts;
        async_name[key] = e["name"];
      } else {
        ASSERT_EQ(async_begin.count(key), 1u) << e;
        EXPECT_EQ(async_name[key], e["name"]) << e;
        tracks[key].push_back({async_begin[key], ts, e["name"]});
        ++crossed_slices;
      }
    } else if (ph == "i") {
      ++instants;
      EXPECT_EQ(e.at("s"), "t") << e;
    } else if (ph == "C") {
      ++counters;
      ASSERT_EQ(e.at("args").size(), 1u) << e;
      EXPECT_TRUE(e["args"].at("value").is_number_integer()) << e;
      const std::string name = e["name"];
      EXPECT_TRUE(name.rfind("this process: ", 0) == 0 || name.rfind("the machine: ", 0) == 0) << name;
    } else {
      ADD_FAILURE() << "unexpected phase " << e;
    }
  }
  EXPECT_EQ(process_names, (std::map<std::int64_t, std::string>{{1, nested}, {2, crossed}}));
  // Three steps in the first input (Outer, Inner twice); C in the second;
  // A and B crossed; main and the points, Lost as an instant.
  EXPECT_EQ(slices, 4u);
  EXPECT_EQ(crossed_slices, 2u);
  EXPECT_EQ(instants, 1u + 1u + 1u + 1u);  // Init's reference point, main, the point, Lost
  EXPECT_GT(counters, 20u);
  for (auto& [track, list] : tracks) {
    for (const Slice& a : list) {
      for (const Slice& b : list) {
        if (&a == &b) continue;
        const bool disjoint = a.end <= b.begin || b.end <= a.begin;
        const bool nested_in = (a.begin >= b.begin && a.end <= b.end) || (b.begin >= a.begin && b.end <= a.end);
        EXPECT_TRUE(disjoint || nested_in) << track << ": " << a.name << " and " << b.name;
      }
    }
  }
  // The hostile texts survive as text.
  EXPECT_NE(read_file(*options.trace_json_file).find("\"information\":\"\\\"quoted\\\" \\\\ info\""),
            std::string::npos);
}

}  // namespace
}  // namespace zemapcs_report

namespace zemapcs_report {
namespace {

// Two named threads of the library's own trace, with thread records on:
// their interleaved Work:Task steps are matched per thread, each thread has
// a named track of the real process and thread ids, and on every track the
// slices nest (none ends inside another that it began outside of).
TEST(LibraryTrace, ThreadRecordsGiveATrackPerThreadWhereSlicesNest) {
  TempDir dir;
  const std::string trace = (dir.path() / "threads.txt").string();
  zemapcs_report_test::write_file(
      trace, write_trace(dir, "threads", 2,
                         {{"ZEMAPCS_TracesTimePrecision", "us"}, {"ZEMAPCS_TracesThreads", "1"}}));
  ReportOptions options;
  options.inputs = {trace};
  options.trace_json_file = (dir.path() / "trace.json").string();
  options.csv_directory = (dir.path() / "csv").string();
  std::istringstream none;
  std::ostringstream out, err;
  ASSERT_EQ(run_report(options, none, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");  // nothing crossed, nothing unparsed

  const nlohmann::json doc = nlohmann::json::parse(read_file(*options.trace_json_file));
  std::map<std::int64_t, std::string> thread_names;
  std::set<std::int64_t> pids;
  struct Slice {
    std::int64_t begin, end;
  };
  std::map<std::int64_t, std::vector<Slice>> slices;  // by tid
  std::map<std::int64_t, int> tasks;                  // by tid
  for (const nlohmann::json& e : doc.at("traceEvents")) {
    const std::string ph = e.at("ph");
    if (ph == "C" || ph == "X" || ph == "M") pids.insert(e.at("pid").get<std::int64_t>());
    if (ph == "M" && e.at("name") == "thread_name") thread_names[e.at("tid")] = e.at("args").at("name");
    if (ph == "b" || ph == "e") ADD_FAILURE() << "a crossed step: " << e;
    if (ph != "X") continue;
    const std::int64_t ts = e.at("ts");
    slices[e.at("tid")].push_back({ts, ts + e.at("dur").get<std::int64_t>()});
    if (e.at("name") == "Work:Task") ++tasks[e.at("tid")];
  }
  EXPECT_EQ(pids.size(), 1u) << "one process, counters included";
  ASSERT_EQ(thread_names.size(), 3u);
  EXPECT_NE(thread_names.begin()->second.find("(thread "), std::string::npos);
  std::set<std::string> names;
  for (const auto& [tid, name] : thread_names) names.insert(name.substr(0, name.find(' ')));
  EXPECT_EQ(names.count("alpha"), 1u);
  EXPECT_EQ(names.count("beta"), 1u);
  int threads_with_tasks = 0;
  for (const auto& [tid, count] : tasks) {
    EXPECT_EQ(count, 2) << tid;
    EXPECT_EQ(thread_names.count(tid), 1u) << "the track of " << tid << " is named";
    ++threads_with_tasks;
  }
  EXPECT_EQ(threads_with_tasks, 2);
  for (auto& [tid, list] : slices) {
    for (const Slice& a : list) {
      for (const Slice& b : list) {
        const bool partial = a.begin < b.begin && b.begin < a.end && a.end < b.end;
        EXPECT_FALSE(partial) << "tid " << tid << ": [" << a.begin << "," << a.end << ") and ["
                              << b.begin << "," << b.end << ")";
      }
    }
  }

  // steps.csv: the worker's rows name their thread, with its CPU time.
  const std::string csv = read_file(*options.csv_directory + "/steps.csv");
  EXPECT_NE(csv.find(",thread,thread id,cpu total (ms),cpu self (ms)\r\n"), std::string::npos);
  const std::regex task_row("\n0,Work,Task,2,0,[^\r]*,alpha,[0-9]+,4\\.000,4\\.000\r");
  EXPECT_TRUE(std::regex_search(csv, task_row)) << csv;
}

}  // namespace
}  // namespace zemapcs_report
