// A run's summary file: written and read back unchanged, recognised by its
// content, and refused with a reason when it is hostile or cut short.
#include <gtest/gtest.h>

#include <sstream>

#include "model/summary_json.h"
#include "write/summary_json.h"

namespace zemapcs_report {
namespace {

// Covers what a writer or reader is likely to spoil: quotes in the label, a comma, backslash and
// newline in a step name, a thread name, and figures at both ends of the signed 64-bit range.
// RoundTrips compares it field by field, and the CutShort case reuses its text.
RunSteps sample_run() {
  RunSteps run;
  run.label = "a \"quoted\" run.txt";
  RunStep load;
  load.path = {"Host:Load"};
  // The cast comes before the subtraction, so the arithmetic is signed: the figures run -5, 5, 15
  // and so on. Each measure gets a different value, so two measures swapped on the way would not
  // compare equal.
  for (std::size_t m = 0; m < kMeasureCount; ++m) load.figures[m] = static_cast<std::int64_t>(m * 10) - 5;
  RunStep inner;
  inner.thread = "loader";
  inner.path = {"Host:Load", "Db:Open, \\ \n"};
  inner.figures[static_cast<std::size_t>(Measure::Count)] = 3;
  // A reader that took numbers through a double would fail here, since a double cannot hold 2^63 -
  // 1 exactly.
  inner.figures[static_cast<std::size_t>(Measure::Duration)] = INT64_MAX;
  inner.figures[static_cast<std::size_t>(Measure::WorkingSet)] = INT64_MIN;
  run.steps = {load, inner};
  run.peaks[static_cast<std::size_t>(PeakMeasure::WorkingSet)] = 70;
  run.peaks[static_cast<std::size_t>(PeakMeasure::CommitPages)] = 123456;
  return run;
}

std::string written(const RunSteps& run) {
  std::ostringstream out;
  write_summary_json(out, run);
  return out.str();
}

TEST(ReportSummaryJson, RoundTrips) {
  const RunSteps run = sample_run();
  const std::string text = written(run);
  EXPECT_TRUE(looks_like_summary_json(text));
  std::string error;
  const auto back = read_summary_json(text, error);
  // Stops the test when nothing was read, because the lines below dereference the result. The size
  // check after it guards the two indexed steps in the same way.
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->label, run.label);
  ASSERT_EQ(back->steps.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->steps[i].thread, run.steps[i].thread);
    EXPECT_EQ(back->steps[i].path, run.steps[i].path);
    EXPECT_EQ(back->steps[i].figures, run.steps[i].figures);
  }
  EXPECT_EQ(back->peaks, run.peaks);
}

TEST(ReportSummaryJson, TellsASummaryFromATrace) {
  // Leading white space is allowed, and the object is never closed: the start of a file is enough
  // to recognise it.
  EXPECT_TRUE(looks_like_summary_json("  \n{\"format\":\"zemapcs-summary\",\"version\":1"));
  EXPECT_FALSE(looks_like_summary_json("12:00:00.000,ZEMAPCSDETAILED:,Metric,Mode"));
  EXPECT_FALSE(looks_like_summary_json("{\"log\":\"the host's own JSON line\"}"));
  EXPECT_FALSE(looks_like_summary_json(""));
}

struct Hostile {
  const char* name;
  std::string text;
  const char* reason;  // a part of the error text
};

class ReportSummaryJsonRefused : public ::testing::TestWithParam<Hostile> {};

TEST_P(ReportSummaryJsonRefused, WithAReason) {
  // Starts empty, so a refusal that gives no reason fails the search below.
  std::string error;
  EXPECT_FALSE(read_summary_json(GetParam().text, error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Leaves the object open after a comma: each case that uses it adds at least one member and the
// closing brace.
const std::string kHead = "{\"format\":\"zemapcs-summary\",\"version\":1,";

// Most cases break one thing in an otherwise acceptable text, so the reason shows which check
// refused it. HugeFigure is 2^64 - 1, a whole number but above the signed 64-bit maximum. The
// brackets of DeepNesting balance, so depth is its only fault. Steps are numbered from 1 in the
// messages. The lambda turns each name into a test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportSummaryJsonRefused,
    ::testing::Values(
        Hostile{"CutShort", written(sample_run()).substr(0, 120), "not valid JSON"},
        Hostile{"Empty", "", "not valid JSON"},
        Hostile{"NotAnObject", "[1,2]", "not a JSON object"},
        Hostile{"OtherFormat", "{\"format\":\"other\",\"version\":1,\"steps\":[]}", "not a summary"},
        Hostile{"NoVersion", "{\"format\":\"zemapcs-summary\",\"steps\":[]}", "no format version"},
        Hostile{"FutureVersion", "{\"format\":\"zemapcs-summary\",\"version\":2,\"steps\":[]}", "version 2"},
        Hostile{"NoSteps", kHead + "\"label\":\"x\"}", "no \"steps\""},
        Hostile{"StepNotObject", kHead + "\"steps\":[7]}", "step 1: not an object"},
        Hostile{"EmptyPath", kHead + "\"steps\":[{\"path\":[],\"count\":1}]}", "\"path\""},
        Hostile{"NameNotText", kHead + "\"steps\":[{\"path\":[3],\"count\":1}]}", "a name"},
        Hostile{"LongName", kHead + "\"steps\":[{\"path\":[\"" + std::string(5000, 'x') + "\"],\"count\":1}]}",
                "4096"},
        Hostile{"NoCount", kHead + "\"steps\":[{\"path\":[\"A:a\"]}]}", "no \"count\""},
        Hostile{"Fraction", kHead + "\"steps\":[{\"path\":[\"A:a\"],\"count\":1.5}]}", "whole number"},
        Hostile{"HugeFigure",
                kHead + "\"steps\":[{\"path\":[\"A:a\"],\"count\":1,\"working-set\":18446744073709551615}]}",
                "whole number"},
        Hostile{"FigureText", kHead + "\"steps\":[{\"path\":[\"A:a\"],\"count\":\"1\"}]}", "whole number"},
        Hostile{"PeakText", kHead + "\"peaks\":{\"peak-working-set\":\"x\"},\"steps\":[]}", "peak"},
        Hostile{"DeepNesting", kHead + "\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
                "nests too deep"},
        Hostile{"BadUtf8", kHead + "\"label\":\"\xff\",\"steps\":[]}", "not valid JSON"}),
    [](const ::testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zemapcs_report
