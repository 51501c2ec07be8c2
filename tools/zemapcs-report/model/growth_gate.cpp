/*
 * Turns the text of the growth option into bounds and picks out the changes of a comparison that
 * exceed them. Parsing splits the text at commas and looks each item up in one table, which holds
 * a measure's name and floor. The check walks the bounds in the order given, and puts the highest
 * working set or each matched step's figure through one shared test. The trips therefore come out
 * grouped by bound, and within a bound in the order of the comparison's steps.
 */
#include "model/growth_gate.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zemapcs_report {
namespace {

struct GateText {
  std::string_view name;
  double floor;
};

// Rows stand in the order of GateMeasure: the accessors index by the enum value, and parse_bound
// casts a row's index back to it.
constexpr std::array<GateText, 6> kGates = {{
    {"working-set", 1},
    {"private", 1},
    {"faults", 10},
    {"cpu", 1000},
    {"duration", 1000},
    {"peak-working-set", 1},
}};

// The peak belongs to no step, so growth_trips handles it before it would call this; the last
// return only completes the function.
Measure step_measure(GateMeasure m) {
  switch (m) {
    case GateMeasure::WorkingSet: return Measure::WorkingSet;
    case GateMeasure::PrivateUsage: return Measure::PrivateUsage;
    case GateMeasure::PageFaults: return Measure::PageFaults;
    case GateMeasure::Cpu: return Measure::Cpu;
    case GateMeasure::Duration: return Measure::Duration;
    case GateMeasure::PeakWorkingSet: break;
  }
  return Measure::WorkingSet;
}

// Takes digits and dots with one optional "%" at the end: "10%" gives 10. The character check
// turns away "1e3" and "+5", which strtod would accept, and the end check turns away "1.2.3".
std::optional<double> parse_percent(std::string_view text) {
  if (!text.empty() && text.back() == '%') text.remove_suffix(1);
  if (text.empty() || text.size() > 30) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an older value would look like a
  // failure.
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  if (copy.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  return v;
}

std::optional<GrowthBound> parse_bound(std::string_view item, std::string& error) {
  // Without "=" eq is npos and the whole item is the name, so a bare "cpu" is told that it needs a
  // percentage, not that it is unknown.
  const std::size_t eq = item.find('=');
  const std::string_view name = item.substr(0, eq);
  for (std::size_t i = 0; i < kGates.size(); ++i) {
    if (kGates[i].name != name) continue;
    const auto percent = eq == std::string_view::npos ? std::nullopt : parse_percent(item.substr(eq + 1));
    if (!percent) {
      error = "--fail-on-growth: " + std::string(name) + " needs a percentage, as in " +
              std::string(name) + "=10%";
      return std::nullopt;
    }
    return GrowthBound{static_cast<GateMeasure>(i), *percent};
  }
  std::string known;
  for (const GateText& g : kGates) known += (known.empty() ? "" : ", ") + std::string(g.name);
  error = "--fail-on-growth: unknown measure \"" + std::string(name) + "\" (one of " + known + ")";
  return std::nullopt;
}

}  // namespace

std::string_view gate_measure_name(GateMeasure m) { return kGates[static_cast<std::size_t>(m)].name; }
double growth_floor(GateMeasure m) { return kGates[static_cast<std::size_t>(m)].floor; }

// Stops at the first bad item. Empty text or a comma at the end leaves an empty item, which fails
// as an unknown measure. A measure given twice yields two bounds, each checked on its own.
std::optional<std::vector<GrowthBound>> parse_growth_bounds(std::string_view text, std::string& error) {
  std::vector<GrowthBound> bounds;
  while (true) {
    const std::size_t comma = text.find(',');
    auto bound = parse_bound(text.substr(0, comma), error);
    if (!bound) return std::nullopt;
    bounds.push_back(*bound);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return bounds;
}

bool trips(const FigureChange& change, double percent, double floor) {
  if (!change.known() || change.noise()) return false;
  const double growth = change.change();
  // With a base of 200 and a bound of 10, a new median of 221 trips (2100 > 2000) and 220 does not
  // (2000 > 2000). A base of 0 makes the right side 0, so growth that reaches the floor trips.
  if (growth < floor || growth <= 0) return false;
  // growth / base > percent / 100, without the division's rounding.
  return growth * 100 > percent * std::fabs(change.base.median);
}

std::vector<GrowthTrip> growth_trips(const Comparison& comparison, const std::vector<GrowthBound>& bounds) {
  std::vector<GrowthTrip> out;
  for (const GrowthBound& bound : bounds) {
    const double floor = growth_floor(bound.measure);
    if (bound.measure == GateMeasure::PeakWorkingSet) {
      const FigureChange& peak = comparison.peak(PeakMeasure::WorkingSet);
      if (trips(peak, bound.percent, floor)) {
        out.push_back({std::string(peak_title(PeakMeasure::WorkingSet)), bound.measure, peak, bound.percent});
      }
      continue;
    }
    for (const StepChange& step : comparison.steps) {
      if (step.status != StepStatus::Matched) continue;
      const FigureChange& f = step.figure(step_measure(bound.measure));
      if (trips(f, bound.percent, floor)) {
        out.push_back({step_display_name(step.thread, step.path), bound.measure, f, bound.percent});
      }
    }
  }
  return out;
}

}  // namespace zemapcs_report
