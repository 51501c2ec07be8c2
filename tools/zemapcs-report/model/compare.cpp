/*
 * Compares two sets of runs step by step. compare_runs pools the samples of both sides by thread
 * and path through gather, then change_of turns each figure's two sample lists into spreads and,
 * given enough samples, a p value. Steps come out in the order they were first met, base runs
 * before new ones, until sort_changes reorders them by one measure.
 */
#include "model/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace zemapcs_report {
namespace {

// The samples of one step on one side: one vector per figure, a value from
// every run that has the step and the figure.
struct Samples {
  std::array<std::vector<std::int64_t>, kMeasureCount> figures;
};

struct StepSamples {
  std::string thread;
  std::vector<std::string> path;
  Samples base;
  Samples now;
};

// The separator keeps different paths apart: "a", "b" and "ab" would otherwise give the same key.
std::string step_key(const RunStep& step) {
  std::string key = step.thread;
  for (const std::string& name : step.path) {
    key += '\x1f';
    key += name;
  }
  return key;
}

void gather(const std::vector<RunSteps>& runs, bool base, std::vector<StepSamples>& steps,
            std::map<std::string, std::size_t>& index) {
  for (const RunSteps& run : runs) {
    for (const RunStep& step : run.steps) {
      // steps.size() is the position a new step is about to take; for a known key emplace leaves
      // the stored position alone. The push_back below must follow at once to keep `index` and
      // `steps` in line.
      auto [it, added] = index.emplace(step_key(step), steps.size());
      if (added) steps.push_back(StepSamples{step.thread, step.path, {}, {}});
      // Taken only after the push_back, which may move the elements and leave an earlier reference
      // dangling.
      Samples& side = base ? steps[it->second].base : steps[it->second].now;
      for (std::size_t m = 0; m < kMeasureCount; ++m) {
        if (step.figures[m]) side.figures[m].push_back(*step.figures[m]);
      }
    }
  }
}

FigureChange change_of(const std::vector<std::int64_t>& base, const std::vector<std::int64_t>& now) {
  FigureChange c;
  c.base = spread_of(base);
  c.now = spread_of(now);
  // Counts this figure's samples, not the runs, so a figure that some runs lack can go without a p
  // value while others have one.
  if (base.size() >= kMinRunsForNoise && now.size() >= kMinRunsForNoise) {
    c.p = mann_whitney_p(base, now);
  }
  return c;
}

bool any_sample(const Samples& s) {
  return std::any_of(s.figures.begin(), s.figures.end(), [](const auto& v) { return !v.empty(); });
}

// Ranks by the size of the change, up or down alike. Without a known change the median of the side
// that has samples stands in, and -1 puts steps lacking the figure after all others, whose keys
// are at least 0.
double sort_key(const StepChange& s, Measure m) {
  const FigureChange& f = s.figure(m);
  if (f.known()) return std::fabs(f.change());
  if (f.now.n > 0) return std::fabs(f.now.median);
  if (f.base.n > 0) return std::fabs(f.base.median);
  return -1;
}

}  // namespace

std::optional<double> FigureChange::percent() const {
  if (!known() || base.median == 0) return std::nullopt;
  // Dividing by the magnitude keeps the sign of the change: a change of 10 on a median of -50
  // gives 20, not -20.
  return change() / std::fabs(base.median) * 100;
}

Comparison compare_runs(const std::vector<RunSteps>& base, const std::vector<RunSteps>& now) {
  Comparison out;
  out.base_runs = base.size();
  out.new_runs = now.size();
  for (const RunSteps& r : base) out.base_labels.push_back(r.label);
  for (const RunSteps& r : now) out.new_labels.push_back(r.label);
  out.noise_estimate = base.size() >= kMinRunsForNoise && now.size() >= kMinRunsForNoise;

  std::vector<StepSamples> steps;
  std::map<std::string, std::size_t> index;
  gather(base, true, steps, index);
  gather(now, false, steps, index);
  for (const StepSamples& s : steps) {
    StepChange change;
    change.thread = s.thread;
    change.path = s.path;
    const bool in_base = any_sample(s.base), in_new = any_sample(s.now);
    change.status = !in_base ? StepStatus::New : !in_new ? StepStatus::Gone : StepStatus::Matched;
    for (std::size_t m = 0; m < kMeasureCount; ++m) {
      change.figures[m] = change_of(s.base.figures[m], s.now.figures[m]);
    }
    out.steps.push_back(std::move(change));
  }
  // Peaks belong to a whole run rather than to a step, so they are collected straight from the
  // runs, skipping those without one.
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    std::vector<std::int64_t> b, n;
    for (const RunSteps& r : base) {
      if (r.peaks[p]) b.push_back(*r.peaks[p]);
    }
    for (const RunSteps& r : now) {
      if (r.peaks[p]) n.push_back(*r.peaks[p]);
    }
    out.peaks[p] = change_of(b, n);
  }
  return out;
}

void sort_changes(Comparison& comparison, Measure measure) {
  // A stable sort leaves steps with equal keys in their previous order.
  std::stable_sort(comparison.steps.begin(), comparison.steps.end(),
                   [measure](const StepChange& a, const StepChange& b) {
                     return sort_key(a, measure) > sort_key(b, measure);
                   });
}

std::string noise_text(const FigureChange& change) {
  char p[32];
  std::snprintf(p, sizeof p, "%.3f", change.p.value_or(1));
  std::string n = std::to_string(change.base.n);
  // Equal sample counts are written once, different ones as a sum: 5 and 4 samples with p 0.31
  // give "~ (p=0.310 n=5+4)".
  if (change.now.n != change.base.n) n += "+" + std::to_string(change.now.n);
  return std::string("~ (p=") + p + " n=" + n + ")";
}

}  // namespace zemapcs_report
