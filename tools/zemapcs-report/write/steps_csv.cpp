#include "write/steps_csv.h"

#include <string>

#include "write/text_escape.h"

namespace zemapcs_report {

void write_steps_csv(std::ostream& out, const Summary& summary) {
  std::string line = "Depth,ClassName,FunctionName";
  for (std::string_view title : step_table_titles()) {
    line += ',';
    append_csv_field(line, title);
  }
  // Appended, so the columns before keep their places; empty without
  // thread records.
  line += ",thread,thread id,cpu total (ms),cpu self (ms)\r\n";
  out << line;
  for (const StepRow& row : summary.steps) {
    line = std::to_string(row.depth);
    line += ',';
    append_csv_cell(line, row.between ? step_row_name(row) : row.class_name);
    line += ',';
    append_csv_cell(line, row.function_name);
    for (const std::string& cell : row.cells) {
      line += ',';
      append_csv_cell(line, cell == kUnknownCell ? std::string_view() : std::string_view(cell));
    }
    for (const std::string* cell : {&row.thread_name, &row.thread_id, &row.thread_cpu_ms[0],
                                    &row.thread_cpu_ms[2]}) {
      line += ',';
      append_csv_cell(line, *cell == kUnknownCell ? std::string_view() : std::string_view(*cell));
    }
    line += "\r\n";
    out << line;
  }
}

}  // namespace zemapcs_report
