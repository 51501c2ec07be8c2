// --trace-json: the trace as Chrome trace-event JSON, the format that
// Perfetto UI (ui.perfetto.dev) and chrome://tracing open.
//
//  - One process per run ("pid" 1, 2, ...), named after it; with thread
//    records, the run's real processes, a pid that an earlier run has
//    already shown under a number above every pid of the export, so no
//    track joins two runs.
//  - Steps are complete slices ("ph":"X") on the thread track "steps",
//    named Class:Function, with the information text and the inclusive and
//    self costs in "args". Crossed steps (reports from several threads) go
//    on async tracks of their own ("ph":"b"/"e", one "id" each), so every
//    track nests.
//  - Neutral reports and unmatched marks are instant events ("ph":"i").
//  - The process's figures and the machine's are counter tracks ("ph":"C"),
//    "this process: ..." and "the machine: ...", at every report whose
//    absolute figure is known. A track (of one input and process) of more
//    than `counter_points` reports is reduced to counter_points / 2 columns
//    over its time, each keeping its lowest and highest report, so spikes
//    survive; "otherData" says so then. 0: never reduced. Slices and
//    instants are never reduced.
//  - Timestamps are microseconds from the input's first report, taken from
//    the stamps; without stamps on every report, from the elapsed figures;
//    without those, one millisecond per report. "otherData" says which.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "model/summary.h"

namespace zemapcs_report {

inline constexpr std::uint64_t kDefaultCounterPoints = 10000;

// The threads that format the steps besides the calling one; by default
// (kMachineThreads) up to six, one fewer than the machine's cores. The
// export is the same with any number.
inline constexpr unsigned kMachineThreads = static_cast<unsigned>(-1);

void write_trace_json(std::ostream& out, const Summary& summary,
                      std::uint64_t counter_points = kDefaultCounterPoints, unsigned threads = kMachineThreads);
// Every run on tracks of its own (one run: write_trace_json()).
void write_trace_json_runs(std::ostream& out, const std::vector<Summary>& runs,
                           std::uint64_t counter_points = kDefaultCounterPoints, unsigned threads = kMachineThreads);

}  // namespace zemapcs_report
