/*
 * Flattens a summary's step tree into a list of steps with full paths, so that runs can be matched
 * without their trees. Thread keys are worked out first, then one walk over the tree rebuilds each
 * step's path and converts its costs, and the peaks follow. A figure the trace lacked stays
 * nullopt, apart from a total of 0, and figures too large for a signed 64-bit number stop at its
 * limits.
 */
#include "model/run_from_summary.h"

#include <limits>

#include "model/trace_summary.h"

namespace zemapcs_report {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

std::optional<std::int64_t> total(const CostFigure& f) {
  if (f.count == 0) return std::nullopt;
  return f.total;
}

// 3 seconds become 3000000. The limit is checked before the multiplication, because signed
// overflow is undefined.
std::optional<std::int64_t> seconds_as_micros(const CostFigure& f) {
  if (f.count == 0) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kMicrosPerSecond;
  if (f.total > kMax) return std::numeric_limits<std::int64_t>::max();
  if (f.total < -kMax) return std::numeric_limits<std::int64_t>::min();
  return f.total * kMicrosPerSecond;
}

MeasureFigures figures_of(const StepNode& n) {
  MeasureFigures f{};
  auto at = [&f](Measure m) -> std::optional<std::int64_t>& { return f[static_cast<std::size_t>(m)]; };
  at(Measure::Count) = static_cast<std::int64_t>(
      n.count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          : n.count);
  at(Measure::WorkingSet) = total(n.cost(Cost::WorkingSet));
  const CostFigure& ws = n.cost(Cost::WorkingSet);
  // The self figure has a count of its own and can be unknown while the inclusive one is known.
  if (ws.self_count > 0) at(Measure::SelfWorkingSet) = ws.self_total;
  at(Measure::PrivateUsage) = total(n.cost(Cost::PrivateUsage));
  at(Measure::PageFaults) = total(n.cost(Cost::PageFaults));
  // The thread's own CPU time where the trace has it, else the process's.
  at(Measure::Cpu) = n.thread_cpu_micros.count > 0 ? total(n.thread_cpu_micros)
                                                   : seconds_as_micros(n.cost(Cost::CpuSeconds));
  at(Measure::Duration) = total(n.duration.micros);
  return f;
}

std::optional<std::int64_t> peak_of(const Peak& p) {
  if (!p.seen) return std::nullopt;
  if (p.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(p.value);
}

}  // namespace

RunSteps run_from_summary(const TraceSummary& summary, std::string label) {
  RunSteps run;
  run.label = std::move(label);
  const StepTree& tree = summary.step_tree();
  std::vector<std::string> path;
  // Threads by key: their name, else their order among the unnamed ones.
  std::vector<std::string> keys(tree.threads().size());
  std::size_t unnamed = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ThreadInfo& t = tree.threads()[i];
    // Only unnamed threads advance the number: threads named "", "io" and "" get "#1", "io" and
    // "#2". A thread that is not known keeps an empty key.
    if (t.known) keys[i] = thread_key(t.name, t.name.empty() ? ++unnamed : 0);
  }
  tree.visit([&](const StepNode& n) {
    // Cuts the path back to this step's ancestors. After A > B > C, a step D at depth 1 leaves A
    // and becomes A > D. This relies on the visit reaching a parent before its children; otherwise
    // the path would hold stale or empty names.
    path.resize(n.depth);  // 0 for an outermost step
    if (n.between) {
      path.emplace_back(kBetweenStepsName);
    } else {
      const StepTree::Name& name = tree.names()[n.name];
      path.push_back(name.class_name + ":" + name.function_name);
    }
    // The path is copied, as the next step changes it. kNoThread is no index into keys and has to
    // be tested first.
    run.steps.push_back(
        RunStep{n.thread == kNoThread ? std::string() : keys[n.thread], path, figures_of(n)});
  });
  run.peaks[static_cast<std::size_t>(PeakMeasure::WorkingSet)] = peak_of(summary.working_set());
  run.peaks[static_cast<std::size_t>(PeakMeasure::PrivateUsage)] = peak_of(summary.private_usage());
  run.peaks[static_cast<std::size_t>(PeakMeasure::CommitPages)] = peak_of(summary.commit_pages());
  return run;
}

}  // namespace zemapcs_report
