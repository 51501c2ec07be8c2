// The report page of several runs, and of a comparison. One run alone is
// write_html()'s page. Several runs each get a <section class="run"
// id="run-N" data-run="LABEL"> headed by the run's title, holding the run's
// whole report (summary table, timeline, charts, step tree, warnings) with
// every element id given the prefix "run-N-" ("run-2-step-tree"), so no
// chart, tree or table joins two runs. A comparison's section
// (id "comparison", write/compare_html.h) comes first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/summary.h"

namespace zemapcs_report {

void write_html_runs(std::ostream& out, const std::vector<Summary>& runs);

// The page of `runs` after the comparison's section (`comparison`, already
// written as HTML) and its style.
void write_report_page(std::ostream& out, const std::vector<Summary>& runs, const std::string& comparison,
                       std::string_view comparison_style);

}  // namespace zemapcs_report
