// Two sets of runs compared, as a self-contained HTML page: the working set
// of every run on one time axis, each run from its own start (baseline
// runs dashed), and the change table of every figure.
//
// Stable hooks: <svg class="chart compare-chart"> with one
// <polyline class="series base"> or <polyline class="series new"> per run;
// the table has id "compare-table" with one <tr class="change"> per step
// and figure that changed, and one <tr class="peak"> per peak.
#pragma once

#include <ostream>
#include <string>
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

void write_compare_html(std::ostream& out, const Comparison& comparison, const CompareCurves& curves);

}  // namespace zemapcs_report
