// One run of the report over a list of inputs: reads each trace into the
// gathered TraceSummary (and the CSV tables, which stream while reading),
// composes the Summary once, and hands it to every writer asked for.
// Unparsed lines are reported on a diagnostics stream. main() is a thin
// shell around this, so tests drive it directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/growth_gate.h"
#include "model/step_rows.h"
#include "model/trace_summary.h"
#include "write/json.h"
#include "write/record_output.h"

namespace zemapcs_report {

// Exit statuses of the tool (see usage_text()).
inline constexpr int kExitOk = 0;
// An input could not be read, an output could not be written, or an output
// was an input.
inline constexpr int kExitFailure = 1;
// The command line was not understood.
inline constexpr int kExitUsage = 2;
// With --fail-on-growth: a matched step or a peak grew past its bound.
inline constexpr int kExitGrowth = 3;

// The text summary's width when standard output is not a terminal.
inline constexpr std::uint64_t kDefaultTextWidth = 120;

struct ReportOptions {
  std::optional<std::string> csv_directory;
  std::optional<std::string> html_file;
  std::optional<std::string> trace_json_file;
  // The most reports a counter track of the trace JSON keeps (0: all).
  std::uint64_t counter_points = kDefaultCounterPoints;
  bool text_summary = false;
  std::vector<std::string> inputs;  // "-" is standard input; empty means "-"
  std::uint64_t max_messages = 100;  // unparsed-line messages; 0: no limit
  // One run's summary file (model/summary_json.h).
  std::optional<std::string> summary_json_file;
  // With baselines, the inputs are compared with them (compare_report.h).
  std::vector<std::string> baselines;
  std::optional<std::string> sort_text;    // as given; read into `sort`
  std::optional<std::string> growth_text;  // as given; read into `growth_bounds`
  Measure sort = Measure::WorkingSet;
  std::vector<GrowthBound> growth_bounds;
  // The text summary: its width in columns (0: kDefaultTextWidth), every
  // column however wide, and the steps listed per tree (nullopt: all).
  std::uint64_t text_width = 0;
  bool wide = false;
  std::optional<std::uint64_t> step_rows = kDefaultStepRows;
  // What the streams are: a terminal on standard input gets a hint that
  // the tool reads it; one on standard error, progress while a large file
  // is read.
  bool input_is_terminal = false;
  bool diagnostics_is_terminal = false;
  std::uint64_t progress_threshold_bytes = std::uint64_t{50} << 20;  // files larger show progress
  // How a regular file is read: in blocks of `read_block_bytes` parsed on
  // `threads` threads (0: the reader's default) while others
  // build the summaries and write the records, or, when not
  // `read_files_in_blocks`, as a stream on this thread, as standard input is.
  std::uint64_t threads = 0;
  std::size_t read_block_bytes = std::size_t{256} << 10;
  bool read_files_in_blocks = true;
  // The progress line's clock (the steady clock when empty; tests set it).
  std::function<std::chrono::steady_clock::time_point()> progress_clock;
};

// Reads one trace into `summary` (and `records`, when given) and finishes
// the summary (see TraceSummary::finish), writing a message for every
// unparsed line to `diagnostics` while fewer than `*messages_left` were
// written (no limit when messages_left is null), and a warning when the
// trace does not start with its header records. `*traced`, when given,
// tells whether the input held any of the library's lines. False on a
// read error.
bool read_trace(std::istream& in, const std::string& source, TraceSummary& summary,
                RecordOutput* records, std::ostream& diagnostics, std::uint64_t* messages_left,
                bool* traced = nullptr);

// The message for an output that is one of the inputs (the --html file, or
// a file that --csv would write), which would destroy it; nullopt when none
// is.
std::optional<std::string> output_over_input(const ReportOptions& options);

// The whole run; returns the process exit status: kExitOk, or kExitFailure
// when an input could not be read, an output could not be written, or an
// output was an input (refused before anything is read). With no input
// read, it writes no output.
int run_report(const ReportOptions& options, std::istream& standard_input,
               std::ostream& standard_output, std::ostream& diagnostics);

}  // namespace zemapcs_report
