// The growth gate: bounds in percent on the growth of each matched step's
// inclusive figures and of the highest working set. A change trips its
// bound when it grew by more than the bound's percent of the base (any
// growth from a base of 0), by at least the measure's floor, and was not
// marked as noise. With fewer than kMinRunsForNoise runs a side nothing is
// marked as noise, so every change counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/compare.h"

namespace zemapcs_report {

enum class GateMeasure : std::uint8_t { WorkingSet, PrivateUsage, PageFaults, Cpu, Duration, PeakWorkingSet };

struct GrowthBound {
  GateMeasure measure = GateMeasure::WorkingSet;
  double percent = 0;
};

// "working-set=10%,cpu=5" (the "%" optional): one bound per measure named
// "working-set", "private", "faults", "cpu", "duration", "peak-working-set".
// nullopt with `error` set when the text is not of that form.
std::optional<std::vector<GrowthBound>> parse_growth_bounds(std::string_view text, std::string& error);

std::string_view gate_measure_name(GateMeasure m);

// The smallest growth that can trip a bound, in the measure's unit: 1 MB,
// 10 faults, 1 ms (1000 microseconds) of CPU or duration.
double growth_floor(GateMeasure m);

struct GrowthTrip {
  std::string what;  // the step's display name, or the peak's title
  GateMeasure measure = GateMeasure::WorkingSet;
  FigureChange change;
  double bound_percent = 0;
};

// Every matched step and peak past its bound.
std::vector<GrowthTrip> growth_trips(const Comparison& comparison, const std::vector<GrowthBound>& bounds);

// True when `change` trips a bound of `percent` with the floor `floor`.
bool trips(const FigureChange& change, double percent, double floor);

}  // namespace zemapcs_report
