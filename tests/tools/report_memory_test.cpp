// The summary's heap stays flat whatever the length of the step names: what
// it keeps per step is bounded, so distinct steps with long names cost no
// more than with short ones, within a fixed allowance.
#include <gtest/gtest.h>

#include <string>

#include "LiveHeap.h"
#include "trace_summary.h"

namespace zemapcs_report {
namespace {

// Heap growth of a summary fed `steps` distinct "Chn:" steps whose class,
// function and mark texts are each `name_bytes` long.
std::size_t peak_growth(std::size_t steps, std::size_t name_bytes) {
  std::string name(name_bytes, 'n');
  std::size_t before = zemapcs_report_test::live_heap_bytes();
  zemapcs_report_test::reset_peak_heap_bytes();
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
      summary.add_record(Frame{i + 1, {}, Channel::Detailed}, record);
    }
    summary.finish();
    EXPECT_EQ(summary.step_tree().names().size(), steps);
  }
  return zemapcs_report_test::peak_heap_bytes() - before;
}

TEST(SummaryMemory, FlatWhateverTheStepNames) {
  constexpr std::size_t kSteps = 400;
  std::size_t short_names = peak_growth(kSteps, 20);
  std::size_t long_names = peak_growth(kSteps, 20000);  // 24 MB of names, 48 MB if kept twice
  // Per step, at most the three kept names and the key: about 2 KB.
  EXPECT_LT(long_names, short_names + kSteps * 4096)
      << "short names: " << short_names << " B, long names: " << long_names << " B";
}

}  // namespace
}  // namespace zemapcs_report
