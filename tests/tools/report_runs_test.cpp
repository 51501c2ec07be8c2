// Every run apart: several inputs, the Init blocks of one file and the
// processes of its thread records each get their own section of the text
// and of the page, their own rows of steps.csv and their own JSON process;
// the comparison's section on the page; the summary file of several runs
// read back as a baseline.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;

constexpr const char* kColumnHeader =
    "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,"
    "Information,Information,Information,Information,Information,Information,Information\n";

// One report: an absolute Time and ProcessSet record at 10:00:00 plus
// `micros`, and the thread record of `pid` when it is not 0.
std::string report(int micros, const char* mark, const std::string& step, int ws, int pid = 0) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "10:00:%02d.%06d", micros / 1000000, micros % 1000000);
  const std::string lead = std::string(stamp) + ",ZEMAPCSDETAILED::";
  const std::string mid = ",Abs:,0," + std::string(mark) + "," + step + ",x,";
  std::string t = lead + "Time" + mid + "2024-03-05 08:40:02,0,0,0\n";
  t += lead + "ProcessSet:" + mid + std::to_string(ws) + "," + std::to_string(ws) + "," + std::to_string(ws) + "\n";
  if (pid != 0) t += lead + "Thread:" + mid + std::to_string(pid) + "," + std::to_string(pid) + ",0,0,0,0,main\n";
  return t;
}

// A run of the host: Init's header, Load from 10 MB up by `load_mb`.
std::string host_trace(int load_mb) {
  return kColumnHeader + report(0, "=>", "Host:Load", 10) + report(500000, "<=", "Host:Load", 10 + load_mb);
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(const ReportOptions& options) {
  std::istringstream in;
  std::ostringstream out, err;
  const int status = run_report(options, in, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// Every id="..." of a page.
std::vector<std::string> ids_of(const std::string& page) {
  std::vector<std::string> ids;
  for (std::size_t at = page.find(" id=\""); at != std::string::npos; at = page.find(" id=\"", at + 1)) {
    const std::size_t begin = at + 5;
    ids.push_back(page.substr(begin, page.find('"', begin) - begin));
  }
  return ids;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReportRuns : public ::testing::Test {
 protected:
  std::string file(const char* name, const std::string& text) {
    const std::string path = (dir_.path() / name).string();
    zemapcs_report_test::write_file(path, text);
    return path;
  }
  ReportOptions all_outputs(std::vector<std::string> inputs) {
    ReportOptions o;
    o.inputs = std::move(inputs);
    o.text_summary = true;
    o.csv_directory = (dir_.path() / "csv").string();
    o.html_file = (dir_.path() / "page.html").string();
    o.trace_json_file = (dir_.path() / "trace.json").string();
    return o;
  }
  // The Host:Load rows of steps.csv: count, then the run column.
  std::vector<std::string> load_rows() {
    const auto rows = csv_rows(read_file(dir_.path() / "csv" / "steps.csv"));
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().back(), "run");
    std::vector<std::string> found;
    for (const auto& row : rows) {
      if (row.size() > 3 && row[1] == "Host" && row[2] == "Load") found.push_back(row[3] + "|" + row.back());
    }
    return found;
  }
  TempDir dir_;
};

TEST_F(ReportRuns, TwoInputsKeepTheirOwnTreeSeriesAndSummary) {
  const std::string a = file("a.txt", host_trace(40));
  const std::string b = file("b.txt", host_trace(70));
  const Outcome r = run(all_outputs({a, b}));
  ASSERT_EQ(r.status, kExitOk) << r.err;

  // Text: a section each, its own highest working set, nothing summed.
  const std::size_t second = r.out.find("Run 2 of 2: " + b + "\n");
  ASSERT_EQ(r.out.rfind("Run 1 of 2: " + a + "\n", 0), 0u) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string first_part = r.out.substr(0, second), second_part = r.out.substr(second);
  EXPECT_NE(first_part.find("Highest working set                50 MB at"), std::string::npos) << first_part;
  EXPECT_EQ(first_part.find("80 MB"), std::string::npos) << first_part;
  EXPECT_NE(second_part.find("Highest working set                80 MB at"), std::string::npos) << second_part;
  EXPECT_NE(first_part.find("Records                            4 (Abs 4"), std::string::npos) << first_part;

  // steps.csv: Load once in each run, not twice in one.
  EXPECT_EQ(load_rows(), (std::vector<std::string>{"1|" + a, "1|" + b}));

  // The page: a section and a working-set chart of 2 samples each; no id twice.
  const std::string page = read_file(dir_.path() / "page.html");
  EXPECT_EQ(count_of(page, "<section class=\"run\""), 2u);
  EXPECT_NE(page.find("<section class=\"run\" id=\"run-2\" data-run=\"" + b + "\">"), std::string::npos);
  for (const char* chart : {"id=\"run-1-chart-working-set\"", "id=\"run-2-chart-working-set\""}) {
    const std::size_t at = page.find(chart);
    ASSERT_NE(at, std::string::npos) << chart;
    EXPECT_NE(page.substr(at, 200).find("data-samples=\"2\""), std::string::npos) << page.substr(at, 200);
  }
  EXPECT_NE(page.find("id=\"run-2-step-tree\""), std::string::npos);
  const std::vector<std::string> ids = ids_of(page);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

  // JSON: a process each, its Load slice under it.
  const nlohmann::json doc = nlohmann::json::parse(read_file(dir_.path() / "trace.json"));
  std::map<std::string, std::int64_t> process;
  std::vector<std::int64_t> load_pids;
  for (const auto& e : doc.at("traceEvents")) {
    if (e.at("name") == "process_name") process[e.at("args").at("name")] = e.at("pid");
    if (e.at("name") == "Host:Load" && e.at("ph") == "X") load_pids.push_back(e.at("pid"));
  }
  ASSERT_EQ(process.size(), 2u);
  EXPECT_NE(process.at(a), process.at(b));
  EXPECT_EQ(load_pids, (std::vector<std::int64_t>{process.at(a), process.at(b)}));
}

// An input's name is a member name of the JSON export ("time of ..."): a
// quote or a backslash in it is escaped there too. (On Windows the
// folder's path holds backslashes already, and a file name no quote.)
TEST_F(ReportRuns, InputNamesOfQuotesAndBackslashesKeepTheJsonWhole) {
  const bool posix = std::filesystem::path::preferred_separator == '/';
  const std::string a = file(posix ? "a \"quoted\" name.txt" : "a.txt", host_trace(40));
  const std::string b = file(posix ? "back\\slash.txt" : "b.txt", host_trace(70));
  const Outcome r = run(all_outputs({a, b}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(read_file(dir_.path() / "trace.json"));
  std::set<std::string> names;
  for (const auto& e : doc.at("traceEvents")) {
    if (e.at("name") == "process_name") names.insert(e.at("args").at("name").get<std::string>());
  }
  EXPECT_EQ(names, (std::set<std::string>{a, b}));
}

TEST_F(ReportRuns, AFileOfTwoInitBlocksIsTwoRuns) {
  const std::string both = file("both.txt", host_trace(40) + host_trace(70));
  const Outcome r = run(all_outputs({both}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Run 1 of 2: " + both + "\n"), std::string::npos) << r.out;
  const std::size_t second = r.out.find("Run 2 of 2: " + both + "#2\n");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(second).find("80 MB at 10:00:00.500000 in Host:Load (line 10)"), std::string::npos) << r.out.substr(second);
  EXPECT_EQ(load_rows(), (std::vector<std::string>{"1|" + both, "1|" + both + "#2"}));
  // The per-group tables name the run in their Source column.
  const auto rows = csv_rows(read_file(dir_.path() / "csv" / "ProcessSet-Abs.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1][0], both);
  EXPECT_EQ(rows[4][0], both + "#2");
}

TEST_F(ReportRuns, TheProcessesOfTheThreadRecordsAreRunsOfTheirOwn) {
  // A host and its forked child write into one trace: their reports
  // interleave, each closed by its thread record.
  const std::string trace = kColumnHeader + report(0, "=>", "Host:Load", 10, 100) +
                            report(100000, "=>", "Child:Work", 30, 200) +
                            report(200000, "<=", "Host:Load", 50, 100) +
                            report(300000, "<=", "Child:Work", 90, 200);
  const std::string t = file("t.txt", trace);
  const Outcome r = run(all_outputs({t}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::size_t second = r.out.find("Run 2 of 2: " + t + "#2 (process 200)\n");
  ASSERT_EQ(r.out.rfind("Run 1 of 2: " + t + " (process 100)\n", 0), 0u) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string host = r.out.substr(0, second), child = r.out.substr(second);
  EXPECT_NE(host.find("Host:Load"), std::string::npos) << host;
  EXPECT_EQ(host.find("Child:Work"), std::string::npos) << host;
  EXPECT_NE(host.find("50 MB at 10:00:00.200000 in Host:Load (line 9)"), std::string::npos) << host;
  EXPECT_NE(child.find("Child:Work"), std::string::npos) << child;
  EXPECT_EQ(child.find("Host:Load"), std::string::npos) << child;
  EXPECT_NE(child.find("90 MB at 10:00:00.300000 in Child:Work (line 12)"), std::string::npos) << child;

  const auto rows = csv_rows(read_file(dir_.path() / "csv" / "ProcessSet-Abs.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2][0], t + "#2");
  EXPECT_EQ(rows[2][1], "6");  // the child's In, on line 6
  EXPECT_EQ(rows[3][0], t);
}

TEST_F(ReportRuns, TheProbeLinesBeforeAReportStayWithItAfterAReportWithoutAThreadRecord) {
  // With thread records on, the lines of a report are held until its thread
  // record; a report that ends without one goes to the block's run, and the
  // probe line after it waits, in its place, for the report it belongs to.
  const std::string probe =
      "10:00:00.250000,ZEMAPCS::Memory:,|,Host:main,x, Load=13%, Process=77 MBytes, Physical=3166 MBytes, "
      "Paged=1922 MBytes\n";
  const std::string trace = kColumnHeader + report(0, "=>", "Host:Load", 10, 100) +
                            report(100000, "|", "Host:Bare", 20) + probe +
                            report(300000, "<=", "Host:Load", 30, 100);
  const std::string t = file("t.txt", trace);
  const Outcome r = run(all_outputs({t}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Records                            6 (Abs 6,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Probe lines                        1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("77 MB at 10:00:00.250000 in Host:Load (line 7)"), std::string::npos) << r.out;
  const auto rows = csv_rows(read_file(dir_.path() / "csv" / "ProcessSet-Abs.csv"));
  EXPECT_EQ(rows.size(), 4u);  // the title and one row per report
}

// Init's start line at 10:00:`second`, written just before its header records.
std::string start_line(int second) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "10:00:%02d.000000", second);
  return std::string(stamp) + ",ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:40:02, 13354706402 s\n";
}

// With thread records of process `pid`, or none (0).
class StartLines : public ReportRuns, public ::testing::WithParamInterface<int> {};

TEST_P(StartLines, TheStartLineOfAnInitIsOfTheRunItBegins) {
  const int pid = GetParam();
  const std::string trace = start_line(0) + kColumnHeader + report(0, "=>", "Host:Load", 10, pid) +
                            report(500000, "<=", "Host:Load", 50, pid) + start_line(5) + kColumnHeader +
                            report(5000000, "=>", "Host:Load", 10, pid) +
                            report(5250000, "<=", "Host:Load", 80, pid);
  const std::string t = file("t.txt", trace);
  ReportOptions o;
  o.inputs = {t};
  o.text_summary = true;
  const Outcome r = run(o);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::size_t second = r.out.find("Run 2 of 2: " + t + "#2");
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string first_run = r.out.substr(0, second), second_run = r.out.substr(second);
  EXPECT_NE(first_run.find("start lines 1\n"), std::string::npos) << first_run;
  EXPECT_NE(first_run.find("10:00:00.000000 to 10:00:00.500000, 500 ms"), std::string::npos) << first_run;
  EXPECT_NE(second_run.find("start lines 1\n"), std::string::npos) << second_run;
  EXPECT_NE(second_run.find("10:00:05.000000 to 10:00:05.250000, 250 ms"), std::string::npos) << second_run;
}

INSTANTIATE_TEST_SUITE_P(ReportRuns, StartLines, ::testing::Values(0, 100),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("WithoutThreadRecords") : std::string("WithThreadRecords");
                         });

// Reports made before Init and Init's own, of the processes `before` and
// `after` of their thread records (0: none).
struct EarlyCase {
  const char* name;
  int before, after;
  std::size_t runs;
};

class ReportsBeforeInit : public ReportRuns, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(ReportsBeforeInit, AreOfTheRunThatFollowsUnlessAnotherProcessMadeThem) {
  const EarlyCase& c = GetParam();
  const std::string trace = report(0, "|", "Host:Early", 5, c.before) + start_line(1) + kColumnHeader +
                            report(1000000, "=>", "Host:Load", 10, c.after) +
                            report(1500000, "<=", "Host:Load", 50, c.after);
  const std::string t = file("t.txt", trace);
  ReportOptions o;
  o.inputs = {t};
  o.text_summary = true;
  const Outcome r = run(o);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(count_of(r.err, "ZemalinkPCSTracker::Init"), 1u) << r.err;
  EXPECT_NE(r.err.find("records before the header records"), std::string::npos) << r.err;
  if (c.runs == 1) {
    EXPECT_EQ(r.out.find("Run "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("10:00:00.000000 to 10:00:01.500000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Host:Load"), std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("Run " + std::to_string(c.runs) + " of " + std::to_string(c.runs)), std::string::npos)
        << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(ReportRuns, ReportsBeforeInit,
                         ::testing::Values(EarlyCase{"WithoutThreadRecords", 0, 0, 1},
                                           EarlyCase{"OneProcess", 100, 100, 1},
                                           EarlyCase{"ThreadRecordsFromInitOn", 0, 100, 1},
                                           EarlyCase{"AnotherProcessBefore", 100, 200, 2}),
                         [](const ::testing::TestParamInfo<EarlyCase>& info) { return info.param.name; });

TEST_F(ReportRuns, RunsOfOneRealProcessIdStayApartInTheJson) {
  const std::string a = file("a.txt", kColumnHeader + report(0, "=>", "Host:Load", 10, 100) +
                                          report(200000, "<=", "Host:Load", 50, 100));
  const std::string b = file("b.txt", kColumnHeader + report(0, "=>", "Host:Load", 10, 100) +
                                          report(200000, "<=", "Host:Load", 80, 100));
  ReportOptions o;
  o.inputs = {a, b};
  o.trace_json_file = (dir_.path() / "trace.json").string();
  ASSERT_EQ(run(o).status, kExitOk);
  const nlohmann::json doc = nlohmann::json::parse(read_file(dir_.path() / "trace.json"));
  std::set<std::int64_t> processes, slices, counters;
  for (const auto& e : doc.at("traceEvents")) {
    if (e.at("name") == "process_name") processes.insert(e.at("pid").get<std::int64_t>());
    if (e.at("ph") == "X") slices.insert(e.at("pid").get<std::int64_t>());
    if (e.at("ph") == "C") counters.insert(e.at("pid").get<std::int64_t>());
  }
  EXPECT_EQ(processes.size(), 2u);
  EXPECT_EQ(slices, processes);
  EXPECT_EQ(counters, processes);
  EXPECT_EQ(processes.count(100), 1u);  // the first keeps its real pid
}

TEST_F(ReportRuns, TheComparisonIsASectionOfTheReportPage) {
  ReportOptions o;
  const std::string a = file("a.txt", host_trace(40)), b = file("b.txt", host_trace(70));
  o.baselines = {a};
  o.inputs = {b};
  o.html_file = (dir_.path() / "page.html").string();
  const Outcome r = run(o);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::string page = read_file(*o.html_file);
  EXPECT_EQ(count_of(page, "<!DOCTYPE html>"), 1u);
  const std::size_t section = page.find("<section id=\"comparison\">");
  ASSERT_NE(section, std::string::npos) << page;
  const std::string comparison = page.substr(section, page.find("</section>", section) - section);
  EXPECT_NE(comparison.find("<svg class=\"chart compare-chart\""), std::string::npos);
  EXPECT_EQ(count_of(comparison, "<polyline class=\"series base\" data-run=\"" + a + "\""), 1u) << comparison;
  EXPECT_EQ(count_of(comparison, "<polyline class=\"series new\" data-run=\"" + b + "\""), 1u) << comparison;
  // A legend tells the baseline's dashed lines from the new runs' solid
  // ones, and the style draws both.
  EXPECT_NE(comparison.find("<g class=\"legend\"><line class=\"series base\""), std::string::npos) << comparison;
  EXPECT_NE(comparison.find(">baseline</text><line class=\"series new\""), std::string::npos) << comparison;
  EXPECT_NE(page.find(".compare-chart .series.base{stroke:#64748b;stroke-dasharray:6 4}"), std::string::npos);
  EXPECT_NE(page.find(".compare-chart .series.new{stroke:"), std::string::npos);
  EXPECT_NE(comparison.find("<table id=\"compare-table\">"), std::string::npos);
  EXPECT_NE(comparison.find("<td class=\"step\">Host:Load</td>"), std::string::npos);
  // The new run's own report follows: its summary, charts and tree.
  EXPECT_NE(page.find("id=\"summary-table\"", section), std::string::npos);
  EXPECT_NE(page.find("id=\"step-tree\"", section), std::string::npos);
}

TEST_F(ReportRuns, ASummaryFileOfSeveralRunsIsABaseline) {
  const std::string a = file("a.txt", host_trace(40));
  const std::string b = file("b.txt", host_trace(70));
  ReportOptions write;
  write.inputs = {a, b};
  write.summary_json_file = (dir_.path() / "runs.json").string();
  ASSERT_EQ(run(write).status, kExitOk);
  const nlohmann::json doc = nlohmann::json::parse(read_file(*write.summary_json_file));
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0].at("label"), a);
  EXPECT_EQ(doc[1].at("label"), b);
  EXPECT_EQ(doc[1].at("peaks").at("peak-working-set"), 80);

  ReportOptions from_file;
  from_file.baselines = {*write.summary_json_file};
  from_file.inputs = {a, b};
  from_file.text_summary = true;
  ReportOptions from_traces = from_file;
  from_traces.baselines = {a, b};
  const Outcome json_side = run(from_file), trace_side = run(from_traces);
  ASSERT_EQ(json_side.status, kExitOk) << json_side.err;
  EXPECT_NE(json_side.out.find("with 2 runs (" + a + ", " + b + ")"), std::string::npos) << json_side.out;
  // The same comparison as from the traces themselves, but for the names.
  EXPECT_EQ(json_side.out.substr(json_side.out.find('\n')), trace_side.out.substr(trace_side.out.find('\n')));

  // A summary of one run stays one object.
  write.inputs = {a};
  ASSERT_EQ(run(write).status, kExitOk);
  EXPECT_EQ(read_file(*write.summary_json_file).rfind("{\"format\":\"zemapcs-summary\"", 0), 0u);
}

}  // namespace
}  // namespace zemapcs_report
