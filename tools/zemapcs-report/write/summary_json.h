// Writes one run's summary file (the format: model/summary_json.h).
#pragma once

#include <ostream>

#include "model/run_steps.h"

namespace zemapcs_report {

void write_summary_json(std::ostream& out, const RunSteps& run);

}  // namespace zemapcs_report
