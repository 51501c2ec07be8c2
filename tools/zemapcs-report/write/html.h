// The report as one self-contained HTML page: inline CSS and SVG, no script,
// no external resource. Every text that comes from the trace is escaped.
//
// Stable hooks for tools and tests: the summary table has id
// "summary-table"; each chart is an <svg class="chart"> with data-series
// and data-samples, holding one <polyline class="series"> and one
// <line class="ref-mark"> per reference point shown; the step-cost table
// has id "steps-table" with one <tr class="step"> per step; the warnings
// table has id "warnings-table" with one <tr class="warning"> per warning.
#pragma once

#include <ostream>

#include "model/summary.h"

namespace zemapcs_report {

void write_html(std::ostream& out, const Summary& summary);

}  // namespace zemapcs_report
