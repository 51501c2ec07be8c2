/*
 * Writes the step tree as CSV, building each row in one reused string. Both entry points write the
 * header and leave the rows to write_rows(), whose run pointer decides on the extra last column.
 * Header and rows list their columns separately, so a column added to one must be added to the
 * other at the same place.
 */
#include "write/steps_csv.h"

#include <string>

#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

std::string header_line() {
  std::string line = "Depth,ClassName,FunctionName";
  for (std::string_view title : step_table_titles()) {
    line += ',';
    append_csv_field(line, title);
  }
  // Appended, so the columns before keep their places; empty without
  // thread records.
  line += ",thread,thread id,cpu total (ms),cpu self (ms)";
  return line;
}

// The rows of one run's steps; with `run`, each ends with the run's label.
void write_rows(std::ostream& out, const Summary& summary, const std::string* run) {
  std::string line;
  for (const StepRow& row : summary.steps) {
    line = std::to_string(row.depth);
    line += ',';
    // A row with `between` set shows its display name in the class column.
    append_csv_cell(line, row.between ? step_row_name(row) : row.class_name);
    line += ',';
    append_csv_cell(line, row.function_name);
    for (const std::string& cell : row.cells) {
      line += ',';
      // An unknown figure becomes an empty field, which keeps later columns in place.
      append_csv_cell(line, cell == kUnknownCell ? std::string_view() : std::string_view(cell));
    }
    // Entries 0 and 2 stand under the total and self titles; entry 1 is not written.
    for (const std::string* cell : {&row.thread_name, &row.thread_id, &row.thread_cpu_ms[0],
                                    &row.thread_cpu_ms[2]}) {
      line += ',';
      append_csv_cell(line, *cell == kUnknownCell ? std::string_view() : std::string_view(*cell));
    }
    if (run != nullptr) {
      line += ',';
      append_csv_cell(line, *run);
    }
    line += "\r\n";
    out << line;
  }
}

}  // namespace

void write_steps_csv(std::ostream& out, const Summary& summary) {
  out << header_line() << "\r\n";
  write_rows(out, summary, nullptr);
}

void write_steps_csv_runs(std::ostream& out, const std::vector<Summary>& runs) {
  if (runs.size() == 1) {
    write_steps_csv(out, runs.front());
    return;
  }
  // An empty list also comes here and gives the header alone.
  out << header_line() << ",run\r\n";
  for (const Summary& run : runs) write_rows(out, run, &run.label);
}

}  // namespace zemapcs_report
