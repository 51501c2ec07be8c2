// Fills a comparison's RunSteps from one run's summary: its step tree, path by
// path, and its peaks.
#pragma once

#include <string>

#include "model/run_steps.h"

namespace zemapcs_report {

class TraceSummary;

// The name of the cost between steps in a step's path.
inline constexpr const char* kBetweenStepsName = "(between steps)";

RunSteps run_from_summary(const TraceSummary& summary, std::string label);

}  // namespace zemapcs_report
