// The report as one self-contained HTML page: inline CSS and SVG, no script,
// no external resource. Every text that comes from the trace is escaped.
//
// Stable hooks for tools and tests: the summary table has id
// "summary-table"; each chart is an <svg class="chart"> with data-series
// and data-samples, holding one <polyline class="series"> and one
// <line class="ref-mark"> per reference point shown, and, when the series
// was reduced, a <g class="kept"> of one <circle> per kept point whose
// tooltip is that sample's value, time and line; the step-cost table
// has id "steps-table" with one <tr class="step"> per step; the warnings
// table has id "warnings-table" with one <tr class="warning"> per warning.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/summary.h"

namespace zemapcs_report {

void write_html(std::ostream& out, const Summary& summary);

// The parts of the page, for a page of several runs (write/html_runs.h):
// the head, with the page's style and `extra_style` after it, and the
// titles of what it reports; the report of one run, from its summary table
// to its unparsed lines; the end of the page.
void append_html_head(std::string& out, const std::vector<std::string>& titles, std::string_view extra_style);
void append_report_body(std::string& out, const Summary& summary);
inline constexpr std::string_view kHtmlEnd = "</body>\n</html>\n";

}  // namespace zemapcs_report
