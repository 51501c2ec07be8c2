/*
 * Prints a lone run's summary bare and several runs one after another, each under an underlined
 * heading; no runs print nothing.
 */
#include "write/text_runs.h"

#include "write/text.h"
#include "write/text_escape.h"

namespace zemapcs_report {

std::string run_section_heading(const Summary& run, std::size_t index, std::size_t count) {
  return "Run " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + run_title(run);
}

void write_text_runs(std::ostream& out, const std::vector<Summary>& runs, const TextOptions& options) {
  if (runs.size() == 1) {
    write_text(out, runs.front(), options);
    return;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out << '\n';
    // Escaped before it is measured, since an escape such as \x1b takes four columns and the
    // underline must match.
    const std::string heading = terminal_safe(run_section_heading(runs[i], i, runs.size()));
    out << heading << '\n' << std::string(display_width(heading), '=') << '\n';
    write_text(out, runs[i], options);
  }
}

}  // namespace zemapcs_report
