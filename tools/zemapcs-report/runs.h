// The runs an input holds. A trace that several processes appended to, or
// that a host's forked children wrote into, holds one run per block of
// header records that Init writes: each becomes a run of its own, with its
// own series, step tree and peaks, so no series ever joins two runs. A
// summary file (model/summary_json.h) holds one run's steps and peaks.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/run_steps.h"
#include "model/trace_summary.h"

namespace zemapcs_report {

struct LoadedRun {
  RunSteps steps;
  // The run's reading, for its curves; null for a run from a summary file.
  std::unique_ptr<TraceSummary> trace;
};

// Reads `name` (a trace or a summary file, told apart by its content) into
// `runs`: a trace split into its runs (trace_runs.h), labelled by the name,
// "#2" and on appended from its second run; runs past the first without a
// record are left out. `keep_timeline`: the runs keep every step for the
// page's timeline.
// False, with the reason on `diagnostics` as "NAME: ...", when it could not
// be opened or read, or is a summary file that is refused.
bool load_runs(const std::string& name, std::istream& standard_input, std::vector<LoadedRun>& runs,
               bool keep_timeline, std::ostream& diagnostics, std::uint64_t* messages_left);

}  // namespace zemapcs_report
