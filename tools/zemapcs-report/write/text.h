// The summary, the step tree and the probe's warnings as aligned text, for
// a terminal. Every text from the trace goes through terminal_safe().
#pragma once

#include <ostream>

#include "model/summary.h"

namespace zemapcs_report {

void write_text(std::ostream& out, const Summary& summary);

}  // namespace zemapcs_report
