// The summary's heap stays flat whatever the length of the step names: what
// it keeps per step is bounded, so distinct steps with long names cost no
// more than with short ones, within a fixed allowance.
#include <gtest/gtest.h>

#include <string>

#include "support/HeapCounter.h"
#include "model/trace_summary.h"

namespace zemapcs_report {
namespace {

// Heap growth of a summary fed `steps` distinct "Chn:" steps whose class,
// function and mark texts are each `name_bytes` long.
std::size_t peak_growth(std::size_t steps, std::size_t name_bytes) {
  std::string name(name_bytes, 'n');
  std::size_t before = zema::test::liveHeapBytes();
  zema::test::resetPeakHeapBytes();
  {
    TraceSummary summary;
    summary.begin_source("t");
    for (std::size_t i = 0; i < steps; ++i) {
      // Distinct at the end, far past any cut.
      std::string tail = std::to_string(i);
      name.replace(name.size() - tail.size(), tail.size(), tail);
      Record record;
      record.group = Group::ProcessSet;
      record.mode = Mode::Chn;
      record.class_name = name;
      record.function_name = name;
      record.mark_text = name;
      record.value_count = 3;
      summary.add_record(Frame{i + 1, {}, Channel::Detailed, {}}, record);
    }
    summary.finish();
    EXPECT_EQ(summary.step_tree().names().size(), steps);
  }
  return zema::test::peakHeapBytes() - before;
}

TEST(SummaryMemory, FlatWhateverTheStepNames) {
  constexpr std::size_t kSteps = 400;
  std::size_t short_names = peak_growth(kSteps, 20);
  std::size_t long_names = peak_growth(kSteps, 20000);  // 24 MB of names, 48 MB if kept twice
  // Per step, at most the three kept names and the key: about 2 KB.
  EXPECT_LT(long_names, short_names + kSteps * 4096)
      << "short names: " << short_names << " B, long names: " << long_names << " B";
}

// Heap growth of a summary fed `reports` "Chn:" reports whose In and Out
// marks seldom pair (a few names in turn, as from a host whose steps lost
// their Out reports): open steps and the paths they make pile up to their
// limits, and no more.
std::size_t growth_with_unpaired_steps(std::size_t reports) {
  std::size_t before = zema::test::liveHeapBytes();
  zema::test::resetPeakHeapBytes();
  {
    TraceSummary summary;
    summary.begin_source("t");
    const std::string names[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (std::size_t i = 0; i < reports; ++i) {
      Record record;
      record.group = Group::ProcessSet;
      record.mode = Mode::Chn;
      record.mark = i % 3 == 2 ? Mark::Out : Mark::In;
      record.mark_text = i % 3 == 2 ? "<=" : "=>";
      record.class_name = names[i % 7];
      record.function_name = "f";
      record.value_count = 3;
      summary.add_record(Frame{i + 1, {}, Channel::Detailed, {}}, record);
    }
    summary.finish();
  }
  return zema::test::peakHeapBytes() - before;
}

TEST(SummaryMemory, FlatWhateverTheNumberOfUnpairedSteps) {
  std::size_t some = growth_with_unpaired_steps(30000);
  std::size_t many = growth_with_unpaired_steps(90000);
  EXPECT_LT(many, some + 256 * 1024) << "30,000 reports: " << some << " B, 90,000: " << many << " B";
}

// Heap growth of a summary that keeps the timeline (for the trace JSON and
// the page) of `steps` In/Out pairs, each with its own information text:
// the reports and steps go to disk as they come, so the heap does not grow
// with them.
std::size_t growth_with_timeline(std::size_t steps) {
  std::size_t before = zema::test::liveHeapBytes();
  zema::test::resetPeakHeapBytes();
  {
    TraceSummary summary;
    summary.keep_timeline(true);
    summary.begin_source("t");
    const std::string information(200, 'i');
    for (std::size_t i = 0; i < 2 * steps; ++i) {
      Record record;
      record.group = Group::ProcessSet;
      record.mode = Mode::Chn;
      record.mark = i % 2 == 1 ? Mark::Out : Mark::In;
      record.mark_text = i % 2 == 1 ? "<=" : "=>";
      record.class_name = "C";
      record.function_name = "f";
      record.information = information;
      record.value_count = 3;
      summary.add_record(Frame{i + 1, {}, Channel::Detailed, {}}, record);
    }
    summary.finish();
    EXPECT_EQ(summary.step_tree().timeline_steps(), steps);
  }
  return zema::test::peakHeapBytes() - before;
}

TEST(SummaryMemory, FlatWhateverTheNumberOfStepsKeptForTheTimeline) {
  std::size_t some = growth_with_timeline(10000);
  std::size_t many = growth_with_timeline(40000);  // 60,000 more reports: 30 MB if kept in memory
  EXPECT_LT(many, some + 512 * 1024) << "10,000 steps: " << some << " B, 40,000: " << many << " B";
}

}  // namespace
}  // namespace zemapcs_report
