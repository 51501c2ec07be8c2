// The text summary of every run: one run as write_text() writes it; several
// runs each in a section of its own, headed by the run's title.
#pragma once

#include <ostream>
#include <vector>

#include "model/summary.h"
#include "write/text.h"

namespace zemapcs_report {

// "Run 2 of 3: b.txt (process 4242)" heads a run's section.
std::string run_section_heading(const Summary& run, std::size_t index, std::size_t count);

void write_text_runs(std::ostream& out, const std::vector<Summary>& runs, const TextOptions& options);

}  // namespace zemapcs_report
