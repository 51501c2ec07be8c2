// The progress line for a large file on a terminal: at most ten draws a
// second on one line, erased at the end; nothing when standard error is
// not a terminal or the file is small.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "progress.h"
#include "report.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ProgressMeter, DrawsAtMostTenTimesASecondAndErasesItsLine) {
  Clock::time_point now{};
  std::ostringstream out;
  {
    ProgressMeter meter(out, "big.log", 200u << 20, [&] { return now; });
    // 1000 reads of 200 KiB over one second: 10 ms apart.
    for (int i = 0; i < 1000; ++i) {
      now += std::chrono::milliseconds(1);
      meter.advance(200u << 10);
    }
    EXPECT_EQ(meter.draws(), 10u);
    const std::string drawn = out.str();
    EXPECT_NE(drawn.find("\rreading big.log: 195 MB of 200 MB (97%), 195 MB/s"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    meter.finish();
  }
  // The end: the line overwritten with blanks and the cursor back at its start.
  const std::string text = out.str();
  const std::size_t last = text.rfind('\r', text.size() - 2);
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(text.back(), '\r');
  EXPECT_EQ(text.substr(last + 1, text.size() - last - 2).find_first_not_of(' '), std::string::npos);
}

struct ProgressCase {
  const char* name;
  bool terminal;
  std::uint64_t threshold;
  bool shown;
};

class ProgressOfARun : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressOfARun, OnlyOnATerminalForALargeFile) {
  const ProgressCase& c = GetParam();
  zemapcs_report_test::TempDir dir;
  const std::string trace = (dir.path() / "t.log").string();
  std::string text =
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
  for (int i = 0; i < 20000; ++i) text += "10:00:00,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\n";
  zemapcs_report_test::write_file(trace, text);
  ReportOptions options;
  options.inputs = {trace};
  options.text_summary = false;
  options.diagnostics_is_terminal = c.terminal;
  options.progress_threshold_bytes = c.threshold;
  // A slow read: each look at the clock is a second later.
  Clock::time_point now{};
  options.progress_clock = [&] { return now += std::chrono::seconds(1); };
  std::istringstream none;
  std::ostringstream out, err;
  EXPECT_EQ(run_report(options, none, out, err), kExitOk);
  const std::string shown = err.str();
  if (!c.shown) {
    EXPECT_EQ(shown, "");
  } else {
    EXPECT_EQ(shown.rfind("\rreading " + trace + ": ", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r');
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressOfARun,
                         ::testing::Values(ProgressCase{"Pipe", false, 0, false},
                                           ProgressCase{"SmallFile", true, 50u << 20, false},
                                           ProgressCase{"Terminal", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zemapcs_report
