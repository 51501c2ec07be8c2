// The texts of a comparison's figures, shared by its text, CSV and HTML
// forms: figures in their measure's unit (durations scaled as the summary
// shows them, "63.0 ms"; plain seconds in the CSV), the median with its
// range for repeated runs, the change with its sign, the percent or the
// noise mark.
#pragma once

#include <string>

#include "model/compare.h"

namespace zemapcs_report {

// A figure as a person reads it: whole numbers as they are, halves (an
// even median) with one decimal; microseconds as a scaled duration
// ("850 µs", "63.0 ms", "1.24 s").
std::string figure_text(double value, bool micros);
// A figure for a CSV cell: a plain number, microseconds as seconds with 6
// decimals ("0.063000").
std::string csv_figure_text(double value, bool micros);
// The median, and " [low-high]" when the runs differed.
std::string spread_text(const Spread& s, bool micros);
// "+30", "-2.5", "+12.3 ms", "0".
std::string change_text(const FigureChange& c, bool micros);
// "+75.0%", "new" from a base of 0, or the noise text ("~ (p=0.486 n=6)").
std::string percent_text(const FigureChange& c);
std::string status_text(StepStatus s);
// The measure's title over figures that carry their unit: "CPU" for
// "CPU s", the title itself for the others ("Working set MB").
std::string shown_title(Measure m);

}  // namespace zemapcs_report
