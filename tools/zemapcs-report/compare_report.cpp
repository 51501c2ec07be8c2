/*
 * Compares the baseline runs with the new runs, writes the outputs that were asked for and works
 * out the exit status. Both sides are loaded first, drawing on one shared allowance of messages,
 * and nothing is written when an input failed. The changes are sorted before the outputs are made,
 * and the growth bounds are applied after them, so the outputs are there even when the status
 * reports growth. The curves point into the loaded traces, so both vectors of runs must live until
 * the writing is done.
 */
#include "compare_report.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "model/compare.h"
#include "model/summary.h"
#include "runs.h"
#include "write/compare_csv.h"
#include "write/compare_html.h"
#include "write/compare_text.h"
#include "write/html_runs.h"
#include "write/summary_json.h"
#include "write/terminal_width.h"
#include "write/text_escape.h"
#include "write/write_file.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

// Every run of `names`; false when one could not be read.
bool load_side(const std::vector<std::string>& names, std::istream& standard_input, std::vector<LoadedRun>& runs,
               bool keep_timeline, std::ostream& diagnostics, std::uint64_t* messages_left) {
  bool ok = true;
  for (const std::string& name : names) {
    // load_runs stands before `&& ok` so that it runs for every name: one unreadable input does
    // not hide the diagnostics of the next.
    ok = load_runs(name, standard_input, runs, keep_timeline, diagnostics, messages_left) && ok;
  }
  return ok;
}

// Copies the steps, because the runs themselves are still needed afterwards for their traces and
// labels.
std::vector<RunSteps> steps_of(const std::vector<LoadedRun>& runs) {
  std::vector<RunSteps> steps;
  steps.reserve(runs.size());
  for (const LoadedRun& r : runs) steps.push_back(r.steps);
  return steps;
}

// A failed output sets the status but does not stop the others from being written.
int write_comparison(const ReportOptions& options, const Comparison& comparison, const CompareCurves& curves,
                     const std::vector<LoadedRun>& fresh, std::ostream& standard_output,
                     std::ostream& diagnostics) {
  int status = kExitOk;
  auto file = [&](const std::filesystem::path& path, const std::function<void(std::ostream&)>& writer) {
    if (write_file(path, writer)) return;
    diagnostics << kTool << ": cannot write " << terminal_safe(path.string()) << '\n';
    status = kExitFailure;
  };
  if (options.csv_directory) {
    std::error_code ec;
    // The error code is not looked at here; a directory that could not be made shows up as a
    // failed write just below.
    std::filesystem::create_directories(*options.csv_directory, ec);
    file(std::filesystem::path(*options.csv_directory) / kCompareCsvName,
         [&](std::ostream& out) { write_compare_csv(out, comparison); });
  }
  if (options.html_file) {
    // The report page of the new runs read from traces, the comparison's
    // section first.
    std::vector<Summary> reports;
    for (const LoadedRun& r : fresh) {
      // A run without a trace has nothing to chart, but it still counts in the comparison's
      // section.
      if (!r.trace) continue;
      reports.push_back(compose_summary(*r.trace));
      reports.back().label = r.steps.label;
    }
    std::string section;
    append_comparison_section(section, comparison, curves);
    file(*options.html_file, [&](std::ostream& out) { write_report_page(out, reports, section, kComparisonStyle); });
  }
  // Holds the new runs only, not the baseline, so the file can serve as the baseline of a later
  // comparison.
  if (options.summary_json_file && !fresh.empty()) {
    file(*options.summary_json_file, [&](std::ostream& out) { write_summary_json(out, steps_of(fresh)); });
  }
  if (options.text_summary) {
    write_compare_text(standard_output, comparison, output_width());
    // The stream may buffer, so a write error may show only after the flush.
    standard_output.flush();
    if (!standard_output) {
      diagnostics << kTool << ": cannot write the comparison\n";
      status = kExitFailure;
    }
  }
  return status;
}

// Takes the address of each series without copying it: the result is valid only while `base` and
// `fresh` live unchanged. Runs without a trace add no curve.
CompareCurves curves_of(const std::vector<LoadedRun>& base, const std::vector<LoadedRun>& fresh) {
  CompareCurves curves;
  for (const LoadedRun& r : base) {
    if (r.trace) curves.base.push_back({r.steps.label, &r.trace->working_set_series()});
  }
  for (const LoadedRun& r : fresh) {
    if (r.trace) curves.now.push_back({r.steps.label, &r.trace->working_set_series()});
  }
  return curves;
}

}  // namespace

int run_comparison(const ReportOptions& options, std::istream& standard_input, std::ostream& standard_output,
                   std::ostream& diagnostics) {
  std::uint64_t messages_left = options.max_messages;
  // A null limit means that every message is printed, which is what --max-messages 0 asks for.
  std::uint64_t* limit = options.max_messages ? &messages_left : nullptr;
  std::vector<LoadedRun> base, fresh;
  bool ok = load_side(options.baselines, standard_input, base, false, diagnostics, limit);
  // The timeline is kept only for new runs that go on an HTML page. The call comes before `&& ok`,
  // so the inputs are read even after a baseline failed.
  ok = load_side(options.inputs, standard_input, fresh, options.html_file.has_value(), diagnostics, limit) && ok;
  if (!ok) return kExitFailure;

  Comparison comparison = compare_runs(steps_of(base), steps_of(fresh));
  sort_changes(comparison, options.sort);
  int status = write_comparison(options, comparison, curves_of(base, fresh), fresh, standard_output, diagnostics);
  const std::vector<GrowthTrip> trips = growth_trips(comparison, options.growth_bounds);
  if (!options.growth_bounds.empty() && !comparison.noise_estimate) {
    diagnostics << kTool << ": fewer than " << kMinRunsForNoise
                << " runs a side: no noise estimate, every change counts for --fail-on-growth\n";
  }
  write_growth_trips(diagnostics, trips);
  // A failed output outranks growth: the trips are still listed, but the status stays
  // kExitFailure.
  if (status == kExitOk && !trips.empty()) status = kExitGrowth;
  return status;
}

}  // namespace zemapcs_report
