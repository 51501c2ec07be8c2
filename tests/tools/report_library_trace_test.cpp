// Traces the library itself writes, under known counter values, read back
// by the tool: the "Chn:" chain rebuilt into absolute figures, glued lines
// of levels 0 and 1, and stamps with fractions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"
#include "report_points.h"
#include "step_tree.h"
#include "support/ChildProcess.h"
#include "test_support.h"
#include "trace_reader.h"

namespace zemapcs_report {
namespace {

using zemapcs_report_test::read_file;
using zemapcs_report_test::TempDir;

// Runs the trace writer; returns the trace it wrote.
std::string write_trace(const TempDir& dir, const std::string& scenario, int level,
                        const std::map<std::string, std::string>& extra = {}) {
  const std::string trace = (dir.path() / (scenario + "-" + std::to_string(level) + ".txt")).string();
  zema::testing::ChildStart start;
  start.program = ZEMAPCS_TRACE_WRITER;
  start.arguments = {scenario, std::to_string(level)};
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

// The reports of a trace as the tool gathers them.
std::vector<ReportPoint> reports_of(const std::string& trace) {
  std::vector<ReportPoint> points;
  ReportAssembler assembler([&](const ReportPoint& p) { points.push_back(p); });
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
  summary.finish();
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
      EXPECT_EQ(p[i].high, p[i + 1].high) << p[i].information;
      ++pairs;
    }
    EXPECT_EQ(pairs, 7u);
  }
}

}  // namespace
}  // namespace zemapcs_report
