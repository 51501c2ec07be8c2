/*
 * Writes the step tree as CSV, building each row in one reused string; the file version opens its
 * target in binary mode, so the CRLF ends go out as they are, and passes it to the stream version.
 */
#include "steps_csv.h"

#include <filesystem>
#include <fstream>

#include "step_table.h"
#include "text_escape.h"

namespace zemapcs_report {

void write_steps_csv(std::ostream& out, const StepTree& tree) {
  std::string line = "Depth,ClassName,FunctionName";
  for (std::string_view title : step_table_titles()) {
    line += ',';
    append_csv_field(line, title);
  }
  line += "\r\n";
  out << line;
  for (const StepRow& row : step_table(tree)) {
    line = std::to_string(row.depth);
    line += ',';
    append_csv_cell(line, row.between ? step_row_name(row) : row.class_name);
    line += ',';
    append_csv_cell(line, row.function_name);
    for (const std::string& cell : row.cells) {
      line += ',';
      // An unknown figure becomes an empty field, not the placeholder text.
      append_csv_cell(line, cell == kUnknownCell ? std::string_view() : std::string_view(cell));
    }
    line += "\r\n";
    out << line;
  }
}

bool write_steps_csv_file(const std::string& directory, const StepTree& tree, std::string& error) {
  std::error_code ec;
  // The result in `ec` is not read: without a directory, the open below fails and reports it.
  std::filesystem::create_directories(directory, ec);
  std::ofstream file(std::filesystem::path(directory) / kStepsCsvName, std::ios::binary | std::ios::trunc);
  if (file) write_steps_csv(file, tree);
  // Closing flushes the buffer, so a late write error still reaches the check below.
  if (file) file.close();
  if (!file) {
    error = std::string("cannot write ") + kStepsCsvName;
    return false;
  }
  return true;
}

}  // namespace zemapcs_report
