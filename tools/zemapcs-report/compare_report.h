// The report of a comparison: the baseline runs (--baseline, each a trace
// or a summary file) against the new runs (the inputs), every input split
// into its runs (runs.h). Writes the comparison as text, DIR/compare.csv
// and an HTML page, and applies --fail-on-growth.
#pragma once

#include <istream>
#include <ostream>

#include "report.h"

namespace zemapcs_report {

// The exit status: kExitOk, kExitFailure when an input could not be read
// or an output written, kExitGrowth when a bound of --fail-on-growth was
// passed (and nothing failed).
int run_comparison(const ReportOptions& options, std::istream& standard_input, std::ostream& standard_output,
                   std::ostream& diagnostics);

}  // namespace zemapcs_report
