// The step tree as a table, one row per node, depth-first and heaviest first:
// the same columns in the text summary, the HTML page and steps.csv.
// steps.csv gets plain numbers (the unit in the title); the text summary
// and the HTML page get the figures as a person reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/step_tree.h"

namespace zemapcs_report {

// The text of a figure that is not known (in steps.csv: an empty cell).
inline constexpr std::string_view kUnknownCell = "-";

// One figure column after the step's name.
struct StepColumn {
  std::string_view csv_title;  // "Duration total s": steps.csv, plain numbers
  std::string_view title;      // "Duration": the text summary and the HTML page
  // When the text summary is too narrow, columns go in this order, lowest
  // first (self figures first); 0: always shown.
  int drop_rank;
};

// The figure columns, in order.
const std::vector<StepColumn>& step_columns();
// Their steps.csv titles, in order.
const std::vector<std::string_view>& step_table_titles();

struct StepRow {
  std::size_t depth = 0;       // 0 at the top of its thread's tree
  bool between = false;        // the cost between steps
  // Its thread: an index into StepTree::threads(), kNoThread for steps of
  // reports without a thread record.
  std::size_t thread = kNoThread;
  std::string thread_name;     // the thread's name, else its id; empty without one
  std::string thread_id;       // empty without one
  std::string class_name;      // as in the trace (escape for display)
  std::string function_name;
  std::vector<std::string> cells;  // plain, one per column; kUnknownCell when unknown
  std::vector<std::string> shown;  // as a person reads them, one per column
  bool whole_seconds = false;  // its durations came in whole seconds
  // The thread's CPU time, total, largest and self, in ms with three
  // decimals (kUnknownCell without thread records).
  std::array<std::string, 3> thread_cpu_ms{};
  std::array<std::string, 3> thread_cpu_shown{};  // the same as a person reads them
  // The row of its parent step; kNoParent at the top.
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
  std::size_t parent = kNoParent;
  // What "heaviest" means when rows are left out: inclusive working set
  // total, then duration total (the lowest value when unknown).
  std::int64_t working_set_total = INT64_MIN;
  std::int64_t duration_total_micros = INT64_MIN;
};

// The columns of the step table that the text summary and the page show:
// the titles of step_columns() and the cells of StepRow::shown, the
// thread's CPU time in place of the process's whole seconds when the trace
// has thread records.
std::vector<std::string_view> shown_step_titles(bool thread_cpu);
std::vector<std::string> shown_step_cells(const StepRow& row, bool thread_cpu);

// "host-main (thread 4418)", "thread 4418" for an unnamed thread; the
// process id too when the trace holds more than one process.
std::string thread_title(const ThreadInfo& thread, bool with_process);

// True when the named threads belong to more than one process or input.
bool several_processes(const StepTree& tree);

// The heading of a thread's tree in the step table: "Thread " and its title.
std::string thread_heading(const StepTree& tree, std::size_t thread);

// Microseconds as milliseconds with three decimals: "40.044".
std::string millis_text(std::int64_t micros);

std::vector<StepRow> step_table(const StepTree& tree);

// "(between steps)" for the between row, "Class:Function" otherwise.
std::string step_row_name(const StepRow& row);

// A duration in microseconds as seconds with `digits` decimals (0 to 6).
std::string seconds_text(std::int64_t micros, int digits);

}  // namespace zemapcs_report
