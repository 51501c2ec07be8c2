// Two sets of runs compared, as a section of the report page
// (write/html_runs.h): the working set of every run on one time axis, each
// run from its own start (baseline runs dashed), and the change table of
// every figure.
//
// Stable hooks: <section id="comparison"> holds <svg class="chart
// compare-chart"> with one <polyline class="series base"> or <polyline
// class="series new"> per run; the table has id "compare-table" with one
// <tr class="change"> per step and figure that changed, and one
// <tr class="peak"> per peak.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/compare.h"
#include "model/series.h"

namespace zemapcs_report {

struct RunCurve {
  std::string label;
  const Series* series = nullptr;  // the run's working set, MB
};

struct CompareCurves {
  std::vector<RunCurve> base;
  std::vector<RunCurve> now;
};

// The section's own style, for the page's head.
inline constexpr std::string_view kComparisonStyle =
    "td.num{white-space:nowrap}.series.base{stroke:#6b7280;stroke-dasharray:5 3}.series.new{stroke:#2563eb}"
    "svg.compare-chart text{font-size:11px}\n";

void append_comparison_section(std::string& out, const Comparison& comparison, const CompareCurves& curves);

}  // namespace zemapcs_report
