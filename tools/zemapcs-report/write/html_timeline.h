// The page's timeline of the steps per thread: one row per thread of the
// thread records on a shared time axis (from each input's first report),
// each step a bar in a lane of its nesting depth whose tooltip names the
// step, its information and its duration. Beyond kMaxBarsPerThread bars a
// row keeps the longest and merges the rest into one "(n short steps)" bar,
// so the page stays small. Shown only when the trace has thread records.
#pragma once

#include <cstddef>
#include <string>

#include "model/summary.h"

namespace zemapcs_report {

inline constexpr std::size_t kMaxBarsPerThread = 2000;

void append_timeline(std::string& out, const Summary& summary);

}  // namespace zemapcs_report
