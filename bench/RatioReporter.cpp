/*
 * Prints runs as the console reporter does and also keeps their times and counters by benchmark
 * name for later lookup. ReportRuns fills one map with medians and one with plain runs; find
 * serves both public getters from them.
 */
#include "bench/RatioReporter.h"

#include <unistd.h>

namespace zema_bench {
namespace {

// Nanoseconds leave the switch and return unscaled; 2.5 microseconds become 2500.
double toNanoseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kSecond:
      return value * 1e9;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kNanosecond:
      break;
  }
  return value;
}

}  // namespace

RatioReporter::RatioReporter()
    : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    Figures figures;
    figures.nanoseconds = toNanoseconds(run.GetAdjustedRealTime(), run.time_unit);
    for (const auto& [name, value] : run.counters) figures.counters[name] = value.value;
    // run_name carries no aggregate suffix, so a median and its repetitions share one key.
    const std::string name = run.run_name.str();
    if (run.run_type == Run::RT_Aggregate) {
      // Other aggregates, such as the mean, are dropped.
      if (run.aggregate_name == "median") medians_[name] = figures;
    } else {
      // Each repetition overwrites the one before, so the last one stays.
      singles_[name] = figures;
    }
  }
}

const RatioReporter::Figures* RatioReporter::find(const std::string& name) const {
  // A median wins over a single run. The pointer leads into the map, so it is used at once and not
  // kept.
  if (const auto median = medians_.find(name); median != medians_.end()) return &median->second;
  if (const auto single = singles_.find(name); single != singles_.end()) return &single->second;
  return nullptr;
}

std::optional<double> RatioReporter::nanoseconds(const std::string& name) const {
  const Figures* figures = find(name);
  if (figures == nullptr) return std::nullopt;
  return figures->nanoseconds;
}

std::optional<double> RatioReporter::counter(const std::string& name,
                                             const std::string& counterName) const {
  const Figures* figures = find(name);
  if (figures == nullptr) return std::nullopt;
  const auto found = figures->counters.find(counterName);
  if (found == figures->counters.end()) return std::nullopt;
  return found->second;
}

}  // namespace zema_bench
