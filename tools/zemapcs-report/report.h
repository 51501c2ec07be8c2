// One run of the report over a list of inputs: reads each trace, feeds the
// summary and the CSV export, and reports unparsed lines on a diagnostics
// stream. main() is a thin shell around this, so tests drive it directly.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "trace_summary.h"

namespace zemapcs_report {

struct ReportOptions {
  std::optional<std::string> csv_directory;
  std::optional<std::string> html_file;
  std::optional<std::string> trace_json_file;
  bool text_summary = false;
  std::vector<std::string> inputs;  // "-" is standard input; empty means "-"
  std::uint64_t max_messages = 100;  // unparsed-line messages; 0: no limit
};

// Parses the command line (without argv[0]). On failure returns nullopt and
// sets `error`; `help` is set for --help.
std::optional<ReportOptions> parse_command_line(const std::vector<std::string>& args,
                                                std::string& error, bool& help);

std::string usage_text();

// Reads one trace into `summary` (and `csv`, when given) and finishes the
// summary (see TraceSummary::finish), writing a message
// for every unparsed line to `diagnostics` while fewer than `*messages_left`
// were written (no limit when messages_left is null). False on a read error.
bool read_trace(std::istream& in, const std::string& source, TraceSummary& summary,
                CsvWriter* csv, std::ostream& diagnostics, std::uint64_t* messages_left);

// The message for an output that is one of the inputs (the --html file, or
// a file that --csv would write), which would destroy it; nullopt when none
// is.
std::optional<std::string> output_over_input(const ReportOptions& options);

// The whole run; returns the process exit status: 0, or 1 when an input
// could not be read, an output could not be written, or an output was an
// input (refused before anything is read). With no input read, it writes
// no output.
int run_report(const ReportOptions& options, std::istream& standard_input,
               std::ostream& standard_output, std::ostream& diagnostics);

}  // namespace zemapcs_report
