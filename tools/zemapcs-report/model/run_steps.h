// One run's steps and peaks, as the comparison reads them: each step by its
// path (the thread, where the trace names threads, then class:function from
// the outermost step down), with its figures summed over its repetitions
// in the run. The comparison does not care how the step tree was built;
// an adapter (run_steps_from_summary.h) or a summary file fills this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemapcs_report {

// The figures of a step, each its total over the step's repetitions.
enum class Measure : std::uint8_t {
  Count,           // how many times the step ran
  WorkingSet,      // inclusive, whole MB
  SelfWorkingSet,  // without the steps inside, whole MB
  PrivateUsage,    // inclusive, whole MB
  PageFaults,      // inclusive, faults
  Cpu,             // inclusive kernel + user time, microseconds
  Duration,        // inclusive, microseconds
};
inline constexpr std::size_t kMeasureCount = 7;

// The highest absolute figures of a run.
enum class PeakMeasure : std::uint8_t {
  WorkingSet,    // whole MB
  PrivateUsage,  // whole MB
  CommitPages,   // pages
};
inline constexpr std::size_t kPeakMeasureCount = 3;

// The name on the command line and in files ("working-set"), and the title
// with its unit ("Working set MB").
std::string_view measure_name(Measure m);
std::string_view measure_title(Measure m);
std::optional<Measure> measure_by_name(std::string_view name);
std::string_view peak_name(PeakMeasure m);
std::string_view peak_title(PeakMeasure m);
// The unit of the figures ("MB", "s", "faults", "pages"; "" for a count),
// for files that keep plain numbers.
std::string_view measure_unit(Measure m);
std::string_view peak_unit(PeakMeasure m);
// True for figures in microseconds (shown as seconds).
bool measure_in_micros(Measure m);

using MeasureFigures = std::array<std::optional<std::int64_t>, kMeasureCount>;

struct RunStep {
  // The thread's key where the trace names threads (see thread_key), else
  // empty; never a thread id, which does not match across runs.
  std::string thread;
  std::vector<std::string> path;  // "Class:Function", outermost first
  MeasureFigures figures{};       // unknown where the trace lacked the figure
};

struct RunSteps {
  std::string label;  // the input's name, "#2" appended for its second run
  std::vector<RunStep> steps;
  std::array<std::optional<std::int64_t>, kPeakMeasureCount> peaks{};
};

// A thread's key: its name when it has one, else "#N" for the N-th unnamed
// thread to report in the run (1-based), so threads match across runs by
// name, then by the order in which they first report.
std::string thread_key(std::string_view name, std::size_t unnamed_order);

// "Class:Function" of every level joined by " > ", the thread's key ahead
// in brackets when there is one: how a step is named in every output.
std::string step_display_name(const std::string& thread, const std::vector<std::string>& path);

}  // namespace zemapcs_report
