// The comparison through the whole run: traces and summary files read as
// runs, the text and compare.csv, the growth gate's exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "report.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::TempDir;

// A run of the host: Load from 10 MB up by `load_mb` in `load_micros`,
// then Save; Init's header first.
std::string host_trace(int load_mb, const char* save = "Save", int load_micros = 500000) {
  // The title row is the header that marks the start of a run, so joining two of these texts gives
  // a file holding two runs.
  std::string t =
      "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,"
      "Information,Information,Information,Information,Information,Information,Information\n";
  // Writes one report as three rows under one stamp: `mark` says whether the step is entered or
  // left, and `micros` is the part of the second after 10:00:00, so it must stay below 1000000.
  auto report = [&](const char* mark, const std::string& step, int ws, int faults, int cpu, int micros) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "10:00:00.%06d", micros);
    const std::string lead = std::string(stamp) + ",ZEMAPCSDETAILED::";
    const std::string mid = ",Abs:,0," + std::string(mark) + "," + step + ",x,";
    // The columns after the start text are kernel, user and elapsed time, so `cpu` counts as user
    // seconds. Elapsed stays 0 in each report, which leaves the stamps as the only source of a
    // step's duration.
    t += lead + "Time" + mid + "2024-03-05 08:40:02,0," + std::to_string(cpu) + ",0\n";
    // Page faults come first here; the two pagefile columns just repeat the working set.
    t += lead + "ProcessPage:" + mid + std::to_string(faults) + "," + std::to_string(ws) + "," + std::to_string(ws) + "\n";
    t += lead + "ProcessSet:" + mid + std::to_string(ws) + "," + std::to_string(ws) + "," + std::to_string(ws) + "\n";
  };
  report("=>", "Host:Load", 10, 100, 0, 0);
  // Load is entered at 0 and left at `load_micros`, so the default 500000 makes a step of 500 ms.
  // Keep the value below 600000, where Save begins, or the stamps run backwards.
  report("<=", "Host:Load", 10 + load_mb, 200, 1, load_micros);
  report("=>", std::string("Host:") + save, 10 + load_mb, 200, 1, 600000);
  // Save adds 2 MB whatever Load did, so between two traces with the same step names only Load's
  // growth differs.
  report("<=", std::string("Host:") + save, 12 + load_mb, 210, 1, 700000);
  return t;
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs the report in process and catches both streams. Text is switched on only when no other
// output is asked for, so a test that wants text beside CSV or HTML has to set text_summary
// itself. Standard input is empty, as the traces are named in the options.
Outcome run(ReportOptions options) {
  if (!options.csv_directory && !options.html_file && !options.summary_json_file) options.text_summary = true;
  std::istringstream in;
  std::ostringstream out, err;
  const int status = run_report(options, in, out, err);
  return {status, out.str(), err.str()};
}

class ReportCompareRun : public ::testing::Test {
 protected:
  // Load grows by 40 MB in a and by 70 MB in b, so going from a to b is +30 MB, or 30 / 40 = 75%.
  void SetUp() override {
    a_ = (dir_.path() / "a.txt").string();
    b_ = (dir_.path() / "b.txt").string();
    zemapcs_report_test::write_file(a_, host_trace(40));
    zemapcs_report_test::write_file(b_, host_trace(70));
  }
  // One baseline against one input, with the gate armed only when `bounds` is given. The text must
  // be one that parse_growth_bounds accepts, since its result is dereferenced at once.
  ReportOptions compare(const std::string& base, const std::string& fresh, const char* bounds = nullptr) {
    ReportOptions o;
    o.baselines = {base};
    o.inputs = {fresh};
    if (bounds) {
      std::string error;
      o.growth_bounds = *parse_growth_bounds(bounds, error);
    }
    return o;
  }
  TempDir dir_;
  std::string a_, b_;
};

TEST_F(ReportCompareRun, ShowsTheLoadStepsGrowthInTextAndCsv) {
  ReportOptions o = compare(a_, b_);
  o.csv_directory = (dir_.path() / "csv").string();
  o.text_summary = true;
  const Outcome r = run(o);
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Host:Load         40   70     +30  +75.0%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no noise estimate"), std::string::npos);
  const std::string csv = zemapcs_report_test::read_file(dir_.path() / "csv" / "compare.csv");
  // With a single run a side the figures of the spread coincide: 40 three times and a run count of
  // 1, then the same for 70. The change follows as 30 and 75.00, and the last two fields stay
  // empty.
  EXPECT_NE(csv.find("step,Host:Load,,matched,working-set,MB,40,40,40,1,70,70,70,1,30,75.00,,\n"), std::string::npos)
      << csv;
}

// Durations read as in the summary, scaled to their unit, in the text and
// on the page; compare.csv keeps seconds, its Unit column says so.
TEST_F(ReportCompareRun, DurationsInHumanUnitsAndPlainSecondsInTheCsv) {
  const std::string slow = (dir_.path() / "slow.txt").string();
  // Only Load's leaving stamp moves, from 500000 to 563000: +63 ms, and 63 / 500 = 12.6%.
  zemapcs_report_test::write_file(slow, host_trace(40, "Save", 563000));
  ReportOptions o = compare(a_, slow);
  o.csv_directory = (dir_.path() / "csv").string();
  o.html_file = (dir_.path() / "page.html").string();
  o.text_summary = true;
  const Outcome r = run(o);
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\nDuration "), std::string::npos) << r.out;
  // The unit belongs to each value now, so the heading must not carry a fixed "s".
  EXPECT_EQ(r.out.find("Duration s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Host:Load        500 ms   563 ms  +63.0 ms  +12.6%"), std::string::npos) << r.out;
  const std::string page = zemapcs_report_test::read_file(*o.html_file);
  EXPECT_NE(page.find("<td>Duration</td><td class=\"num\">500 ms</td><td class=\"num\">563 ms</td>"
                      "<td class=\"num\">+63.0 ms</td><td class=\"num\">+12.6%</td>"),
            std::string::npos);
  const std::string csv = zemapcs_report_test::read_file(dir_.path() / "csv" / "compare.csv");
  EXPECT_NE(csv.find("step,Host:Load,,matched,duration,s,0.500000,0.500000,0.500000,1,0.563000,0.563000,0.563000,1,"
                     "0.063000,12.60,,\n"),
            std::string::npos)
      << csv;
}

TEST_F(ReportCompareRun, TheGateExitsThreePastItsBoundOnly) {
  const Outcome tripped = run(compare(a_, b_, "working-set=10%"));
  EXPECT_EQ(tripped.status, kExitGrowth);
  EXPECT_NE(tripped.err.find("Host:Load: working-set grew by +30 (+75.0%), past 10%"), std::string::npos)
      << tripped.err;
  // A single run a side cannot tell noise from growth, and the message has to say so.
  EXPECT_NE(tripped.err.find("every change counts"), std::string::npos);
  EXPECT_EQ(run(compare(a_, b_, "working-set=200%")).status, kExitOk);
  EXPECT_EQ(run(compare(a_, b_, "working-set=75%")).status, kExitOk);  // at the bound
  // Equal figures pass even a bound of 0, because only growth past the bound trips. The bound on
  // faults also shows that the percent sign may be left out.
  EXPECT_EQ(run(compare(a_, a_, "working-set=0%,peak-working-set=0%,faults=0")).status, kExitOk);
  EXPECT_EQ(run(compare(b_, a_, "working-set=0%")).status, kExitOk);  // shrank
}

TEST_F(ReportCompareRun, RenamedStepIsGoneAndNew) {
  const std::string c = (dir_.path() / "c.txt").string();
  zemapcs_report_test::write_file(c, host_trace(40, "Store"));
  const Outcome r = run(compare(a_, c));
  EXPECT_NE(r.out.find("Host:Save (gone)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Host:Store (new)"), std::string::npos);
}

TEST_F(ReportCompareRun, OneFileOfTwoRunsIsSplitAtInitsHeader) {
  const std::string both = (dir_.path() / "both.txt").string();
  zemapcs_report_test::write_file(both, host_trace(40) + host_trace(70));
  // Baselines a and b face the two halves of one file, so each side holds Load figures of 40 and
  // 70 with a median of 55.
  ReportOptions o = compare(a_, both);
  o.baselines.push_back(b_);
  const Outcome r = run(o);
  // The first run keeps the plain file name and the second gets "#2", so the two can be told
  // apart.
  EXPECT_NE(r.out.find("with 2 runs (" + both + ", " + both + "#2)"), std::string::npos) << r.out;
  // Medians of {40, 70} on both sides: no change, and no step counted twice.
  EXPECT_NE(r.out.find("Working set MB: no change"), std::string::npos) << r.out;
}

TEST_F(ReportCompareRun, ASummaryFileStandsInForItsTrace) {
  ReportOptions write;
  write.inputs = {a_};
  write.summary_json_file = (dir_.path() / "a.json").string();
  ASSERT_EQ(run(write).status, kExitOk);
  const Outcome from_json = run(compare(write.summary_json_file->c_str(), b_));
  const Outcome from_trace = run(compare(a_, b_));
  EXPECT_EQ(from_json.status, kExitOk) << from_json.err;
  // The same comparison but for the baseline's name.
  EXPECT_EQ(from_json.out.substr(from_json.out.find('\n')), from_trace.out.substr(from_trace.out.find('\n')));
  // The gate has to reach the same verdict from the summary as from the trace, so the figures it
  // needs must survive the round trip.
  EXPECT_EQ(run(compare(write.summary_json_file->c_str(), b_, "working-set=10%")).status, kExitGrowth);
}

TEST_F(ReportCompareRun, ARefusedSummaryFileIsNamedWithItsReason) {
  const std::string bad = (dir_.path() / "bad.json").string();
  // The text breaks off inside a step, after a format and version that look right, so the refusal
  // comes from the JSON itself.
  zemapcs_report_test::write_file(bad, "{\"format\":\"zemapcs-summary\",\"version\":1,\"steps\":[{\"path\"");
  const Outcome r = run(compare(bad, b_));
  EXPECT_EQ(r.status, kExitFailure);
  // rfind with position 0 matches only at the start, so the message must open with the program and
  // the file's name.
  EXPECT_EQ(r.err.rfind("zemapcs-report: " + bad + ": the summary is not valid JSON", 0), 0u) << r.err;
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace zemapcs_report
