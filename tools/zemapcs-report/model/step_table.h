// The step tree as a table, one row per node, depth-first and heaviest first:
// the same columns in the text summary, the HTML page and steps.csv.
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

// The figure columns after the step's name, in order.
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
  std::vector<std::string> cells;  // one per step_table_titles() entry; kUnknownCell when unknown
  bool whole_seconds = false;  // its durations came in whole seconds
  // The thread's CPU time, total, largest and self, in ms with three
  // decimals (kUnknownCell without thread records).
  std::array<std::string, 3> thread_cpu_ms{};
};

// The columns of the step table that the text summary and the page show:
// step_table_titles(), the CPU columns in ms of the thread's CPU time in
// place of the process's whole seconds when the trace has thread records.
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
