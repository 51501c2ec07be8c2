// Two sets of runs compared, as text for a terminal: the peaks, then one
// table per figure of the steps that changed, largest change first (the
// order of Comparison::steps), fitted to `width` columns.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "model/compare.h"
#include "model/growth_gate.h"

namespace zemapcs_report {

void write_compare_text(std::ostream& out, const Comparison& comparison, std::size_t width);

// The steps and peaks past a bound of --fail-on-growth, one line each.
void write_growth_trips(std::ostream& out, const std::vector<GrowthTrip>& trips);

}  // namespace zemapcs_report
