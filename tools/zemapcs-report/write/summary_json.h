// Writes a summary file of one run or several (the format: model/summary_json.h).
#pragma once

#include <ostream>
#include <vector>

#include "model/run_steps.h"

namespace zemapcs_report {

void write_summary_json(std::ostream& out, const RunSteps& run);
// Several runs as a list of summaries; one run as write_summary_json() of it.
void write_summary_json(std::ostream& out, const std::vector<RunSteps>& runs);

}  // namespace zemapcs_report
