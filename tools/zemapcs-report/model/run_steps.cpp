/*
 * Holds the names, titles and units of the measures in two tables, and builds the texts that
 * identify threads and steps. The accessors index the tables directly by enum value, without a
 * range check.
 */
#include "model/run_steps.h"

namespace zemapcs_report {
namespace {

struct MeasureText {
  std::string_view name;
  std::string_view title;
  std::string_view unit;  // the end of the title, "" for a count
};

// One row per Measure, in the enum's order; measure_by_name turns a row's index back into the
// enum, so a row out of place would mislabel figures both ways.
constexpr std::array<MeasureText, kMeasureCount> kMeasures = {{
    {"count", "Count", ""},
    {"working-set", "Working set MB", "MB"},
    {"self-working-set", "Working set self MB", "MB"},
    {"private", "Private MB", "MB"},
    {"faults", "Page faults", "faults"},
    {"cpu", "CPU s", "s"},
    {"duration", "Duration s", "s"},
}};

constexpr std::array<MeasureText, kPeakMeasureCount> kPeaks = {{
    {"peak-working-set", "Highest working set MB", "MB"},
    {"peak-private", "Highest private usage MB", "MB"},
    {"peak-commit", "Highest commit pages", "pages"},
}};

}  // namespace

std::string_view measure_name(Measure m) { return kMeasures[static_cast<std::size_t>(m)].name; }
std::string_view measure_title(Measure m) { return kMeasures[static_cast<std::size_t>(m)].title; }
std::string_view peak_name(PeakMeasure m) { return kPeaks[static_cast<std::size_t>(m)].name; }
std::string_view peak_title(PeakMeasure m) { return kPeaks[static_cast<std::size_t>(m)].title; }
std::string_view measure_unit(Measure m) { return kMeasures[static_cast<std::size_t>(m)].unit; }
std::string_view peak_unit(PeakMeasure m) { return kPeaks[static_cast<std::size_t>(m)].unit; }

bool measure_in_micros(Measure m) { return m == Measure::Cpu || m == Measure::Duration; }

// The match is exact, including case. Names of peaks are not found here.
std::optional<Measure> measure_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kMeasureCount; ++i) {
    if (kMeasures[i].name == name) return static_cast<Measure>(i);
  }
  return std::nullopt;
}

std::string thread_key(std::string_view name, std::size_t unnamed_order) {
  if (!name.empty()) return std::string(name);
  return "#" + std::to_string(unnamed_order);
}

// Thread "io" with the path A:Run, B:Load gives "[io] A:Run > B:Load".
std::string step_display_name(const std::string& thread, const std::vector<std::string>& path) {
  std::string name;
  if (!thread.empty()) name = "[" + thread + "] ";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) name += " > ";
    name += path[i];
  }
  return name;
}

}  // namespace zemapcs_report
