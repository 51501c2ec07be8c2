// Two sets of runs compared: the baseline runs (repeats of one side) and
// the new runs (repeats of the other). Steps are matched by their path
// (thread key, then class:function down the tree); a step on one side only
// is new or gone, so a renamed step shows as one gone and one new. Each
// figure is the median of its side's runs, with its range; with
// kMinRunsForNoise runs or more a side, the U test says whether the change
// is told apart from noise.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/run_steps.h"
#include "model/stats.h"

namespace zemapcs_report {

struct FigureChange {
  Spread base;  // n 0: unknown on that side
  Spread now;
  bool known() const { return base.n > 0 && now.n > 0; }
  double change() const { return now.median - base.median; }
  // The change in percent of the base; nullopt when the base is 0.
  std::optional<double> percent() const;
  // The U test's p, where both sides have kMinRunsForNoise runs or more.
  std::optional<double> p;
  // A change not told apart from noise (p above kSignificance).
  bool noise() const { return p && *p > kSignificance; }
};

enum class StepStatus : std::uint8_t { Matched, New, Gone };

struct StepChange {
  std::string thread;
  std::vector<std::string> path;
  StepStatus status = StepStatus::Matched;
  std::array<FigureChange, kMeasureCount> figures{};
  const FigureChange& figure(Measure m) const { return figures[static_cast<std::size_t>(m)]; }
};

struct Comparison {
  std::size_t base_runs = 0;
  std::size_t new_runs = 0;
  std::vector<std::string> base_labels;
  std::vector<std::string> new_labels;
  // False with fewer than kMinRunsForNoise runs a side: no change can be
  // told apart from noise.
  bool noise_estimate = false;
  std::vector<StepChange> steps;
  std::array<FigureChange, kPeakMeasureCount> peaks{};
  const FigureChange& peak(PeakMeasure m) const { return peaks[static_cast<std::size_t>(m)]; }
};

Comparison compare_runs(const std::vector<RunSteps>& base, const std::vector<RunSteps>& now);

// Largest absolute change of `measure` first (a new step's change is its
// figure, a gone step's is minus its figure); ties keep the order of first
// appearance, baseline steps first.
void sort_changes(Comparison& comparison, Measure measure);

// "The change is noise" text in benchstat's form: "~ (p=0.486 n=6)", with
// "n=4+5" when the sides differ.
std::string noise_text(const FigureChange& change);

}  // namespace zemapcs_report
