// The step tree as a table, one row per node, depth-first and heaviest first:
// the same columns in the text summary, the HTML page and steps.csv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/step_tree.h"

namespace zemapcs_report {

// The text of a figure that is not known (in steps.csv: an empty cell).
inline constexpr std::string_view kUnknownCell = "-";

// The figure columns after the step's name, in order.
const std::vector<std::string_view>& step_table_titles();

struct StepRow {
  std::size_t depth = 0;
  bool between = false;        // the cost between steps
  std::string class_name;      // as in the trace (escape for display)
  std::string function_name;
  std::vector<std::string> cells;  // one per step_table_titles() entry; kUnknownCell when unknown
  bool whole_seconds = false;  // its durations came in whole seconds
};

std::vector<StepRow> step_table(const StepTree& tree);

// "(between steps)" for the between row, "Class:Function" otherwise.
std::string step_row_name(const StepRow& row);

// A duration in microseconds as seconds with `digits` decimals (0 to 6).
std::string seconds_text(std::int64_t micros, int digits);

}  // namespace zemapcs_report
