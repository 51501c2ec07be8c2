// steps.csv: the step tree as one CSV table (RFC 4180 quoting, CRLF line
// ends): depth, class, function, then the columns of step_table_titles(),
// then the thread's name, id and CPU. Several runs share one table: each
// run's rows in turn, a "run" column (the run's label) appended last.
#pragma once

#include <ostream>
#include <vector>

#include "model/summary.h"

namespace zemapcs_report {

inline constexpr const char* kStepsCsvName = "steps.csv";

void write_steps_csv(std::ostream& out, const Summary& summary);
// One run: as write_steps_csv(), without the "run" column.
void write_steps_csv_runs(std::ostream& out, const std::vector<Summary>& runs);

}  // namespace zemapcs_report
