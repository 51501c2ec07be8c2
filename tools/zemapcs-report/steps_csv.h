// steps.csv: the step tree as one CSV table (RFC 4180 quoting, CRLF line
// ends): depth, class, function, then the columns of step_table_titles().
#pragma once

#include <ostream>
#include <string>

#include "step_tree.h"

namespace zemapcs_report {

inline constexpr const char* kStepsCsvName = "steps.csv";

void write_steps_csv(std::ostream& out, const StepTree& tree);

// Writes DIRECTORY/steps.csv; false, with the reason in `error`, when it
// cannot be written.
bool write_steps_csv_file(const std::string& directory, const StepTree& tree, std::string& error);

}  // namespace zemapcs_report
