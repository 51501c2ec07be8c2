// steps.csv: the step tree as one CSV table (RFC 4180 quoting, CRLF line
// ends): depth, class, function, then the columns of step_table_titles().
#pragma once

#include <ostream>

#include "model/summary.h"

namespace zemapcs_report {

inline constexpr const char* kStepsCsvName = "steps.csv";

void write_steps_csv(std::ostream& out, const Summary& summary);

}  // namespace zemapcs_report
