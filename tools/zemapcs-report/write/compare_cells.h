// The texts of a comparison's figures, shared by its text, CSV and HTML
// forms: figures in their measure's unit (seconds for microseconds), the
// median with its range for repeated runs, the change with its sign, the
// percent or the noise mark.
#pragma once

#include <string>

#include "model/compare.h"

namespace zemapcs_report {

// A figure in its unit: whole numbers as they are, halves (an even
// median) with one decimal; microseconds as seconds with 3 decimals.
std::string figure_text(double value, bool micros);
// The median, and " [low-high]" when the runs differed.
std::string spread_text(const Spread& s, bool micros);
// "+30", "-2.5", "0".
std::string change_text(const FigureChange& c, bool micros);
// "+75.0%", "new" from a base of 0, or the noise text ("~ (p=0.486 n=6)").
std::string percent_text(const FigureChange& c);
std::string status_text(StepStatus s);

}  // namespace zemapcs_report
