// The report's model: everything a writer shows, composed once after the
// inputs are read. Writers only read a Summary; none of them composes a
// fact of its own, so the text summary, the HTML page, the CSV tables and
// the JSON timeline always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/step_table.h"
#include "model/trace_summary.h"

namespace zemapcs_report {

// The facts of the summary table, in the order of the text summary.
enum class FactId : std::uint8_t {
  Inputs,
  Lines,
  Records,
  ProbeLines,
  ProcessStart,
  TraceSpan,
  ProcessElapsed,  // only when an absolute Time record gave it
  WorkingSet,
  PeakWorkingSet,
  PrivateUsage,
  CommitPages,
  MemoryLoad,
  ProbeWarnings,
  WrappedChanges,  // only when there were some
};

// One row of the summary table. Both texts are as the trace gave them:
// every writer escapes them for its output.
struct Fact {
  FactId id = FactId::Inputs;
  std::string name;   // "Highest working set"
  std::string value;  // "40 MB at line 12"
};

struct Summary {
  // What the reading gathered: counts, peaks, chart series, the step tree
  // and its timeline, warnings, unparsed lines, the inputs' names.
  const TraceSummary* gathered = nullptr;
  std::vector<Fact> facts;     // in the order of FactId; absent ones left out
  std::vector<StepRow> steps;  // the step tree as rows, depth-first
  // The run's name (its input's, "#2" and on for more runs of one input)
  // and, when its thread records gave it, its process.
  std::string label;
  bool has_process = false;
  std::uint64_t process_id = 0;

  const TraceSummary& trace() const { return *gathered; }
  const StepTree& step_tree() const { return gathered->step_tree(); }
  const std::vector<std::string>& sources() const { return gathered->sources(); }
  // True when the report reads more than one input: rows name their input.
  bool several_inputs() const { return gathered->sources().size() > 1; }
  // The fact `id`, or null when it is not shown.
  const Fact* fact(FactId id) const;
};

// The model of a finished TraceSummary (see TraceSummary::finish), which
// must outlive it.
Summary compose_summary(const TraceSummary& gathered);

// The heading of a run's part of the report: "a.txt#2", with
// " (process 4242)" when its thread records name the process.
std::string run_title(const Summary& summary);

// "09:41:07 to 09:41:21, 14 s", "09:41:07.100 to 09:41:07.370, 270 ms":
// the span scaled (see human_duration); "no clock stamps" when there were
// none.
std::string trace_span_text(const TraceSummary& summary);

// Where a peak was seen, after its value: " at 14:02:11.204 in Host:Load
// (line 227)", the time and step when known, the input's name after the
// line when the report reads more than one.
std::string peak_location(const Peak& peak, const TraceSummary& summary);

// The warning for steps that opened inside an open step of their own name,
// when the trace has no thread records to tell recursion from several
// threads reporting one step (and no crossed steps, whose warning already
// names the thread records); empty otherwise. Names are raw texts.
std::string self_nesting_warning(const StepTree& tree);

}  // namespace zemapcs_report
