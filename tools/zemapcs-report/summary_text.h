// The summary and the step-cost table as aligned text, for a terminal.
#pragma once

#include <ostream>
#include <string>

#include "trace_summary.h"

namespace zemapcs_report {

void write_text_summary(std::ostream& out, const TraceSummary& summary);

// "0:04:04" for 244 seconds; hours grow past 99 as needed.
std::string format_duration(std::uint64_t seconds);

// "09:41:07 to 09:41:21, 14 s (0:00:14)", the seconds with their fraction
// when the stamps have one; "no clock stamps" when there were none.
std::string trace_span_text(const TraceSummary& summary);

// Where a peak was seen: "line 40", or "line 40 of run2.log" when the
// report reads more than one input.
std::string peak_location(const Peak& peak, const TraceSummary& summary);

}  // namespace zemapcs_report
