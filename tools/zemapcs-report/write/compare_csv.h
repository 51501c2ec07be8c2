// Two sets of runs compared as one CSV table (DIR/compare.csv): a row per
// peak, then a row per step and figure, in the order of the text. Figures
// are plain numbers in the row's Unit (seconds with 6 decimals for CPU and
// duration); empty cells where a side has no figure.
#pragma once

#include <ostream>

#include "model/compare.h"

namespace zemapcs_report {

inline constexpr const char* kCompareCsvName = "compare.csv";

void write_compare_csv(std::ostream& out, const Comparison& comparison);

}  // namespace zemapcs_report
