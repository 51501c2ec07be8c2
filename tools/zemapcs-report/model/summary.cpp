/*
 * Turns the gathered counts, peaks and clock readings of a TraceSummary into the named texts a
 * report shows. compose_summary() drives the work: it appends one Fact after another through small
 * text helpers, then flattens the step tree into rows. The result keeps a pointer to the
 * TraceSummary rather than a copy, so the facts are fixed at composition while trace() and
 * step_tree() still read the source. The functions after it build the run's heading, the clock
 * span, a peak's whereabouts and the self-nesting warning from the same figures.
 */
#include "model/summary.h"

#include "model/units.h"
#include "read/input.h"

namespace zemapcs_report {
namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

void add(Summary& s, FactId id, std::string name, std::string value) {
  s.facts.push_back(Fact{id, std::move(name), std::move(value)});
}

std::string inputs_text(const TraceSummary& t) {
  std::string inputs;
  for (const std::string& source : t.sources()) {
    if (!inputs.empty()) inputs += ", ";
    inputs += input_title(source);
  }
  return inputs;
}

std::string lines_text(const ReaderStats& lines) {
  return num(lines.physical_lines) + " (library " + num(lines.library_lines) + ", host " +
         num(lines.foreign_lines) + ", joined " + num(lines.joined_lines) + ", unparsed " +
         num(lines.unparsed_lines) + ")";
}

std::string records_text(const TraceSummary& t) {
  return num(t.records()) + " (Abs " + num(t.records(Mode::Abs)) + ", Chn " +
         num(t.records(Mode::Chn)) + ", Rel " + num(t.records(Mode::Rel)) + ", Ref " +
         num(t.records(Mode::Ref)) + "), header records " + num(t.header_records());
}

std::string start_text(const TraceSummary& t) {
  return t.process_start_utc().empty() ? "unknown" : t.process_start_utc();
}

// "65 s to 68 s (3 s)"; a run within one whole second of the elapsed
// figures takes its span from the clock stamps when they have a fraction.
std::string elapsed_text(const TraceSummary& t) {
  constexpr std::int64_t kMicros = 1000000;
  // Signed values let the difference below go negative when the last figure is under the first;
  // unsigned ones would wrap to a huge span. From 65 and 68 the span is 3 s; from 68 and 65 it is
  // -3, which takes the clock stamp branch if the stamps have a fraction.
  const auto first = static_cast<std::int64_t>(t.first_elapsed());
  const auto last = static_cast<std::int64_t>(t.last_elapsed());
  std::string text = human_duration(first * kMicros, true) + " to " + human_duration(last * kMicros, true);
  if (last - first < 1 && t.stamp_fraction_digits() > 0) {
    return text + " (the run took " + human_duration(t.stamp_span_micros()) +
           " by its clock stamps; the elapsed figures count whole seconds)";
  }
  return text + " (" + human_duration((last - first) * kMicros, true) + ")";
}

void add_peaks(Summary& s, const TraceSummary& t) {
  // The unit is joined straight to the number, so each one carries its own leading space where it
  // needs one: 40 gives "40 MB" but 70 gives "70%". The seen flag, not a zero value, decides on
  // "none seen".
  auto peak = [&](FactId id, const char* name, const Peak& p, const char* unit) {
    add(s, id, name, p.seen ? num(p.value) + unit + peak_location(p, t) : "none seen");
  };
  peak(FactId::WorkingSet, "Highest working set", t.working_set(), " MB");
  peak(FactId::PeakWorkingSet, "Highest peak working set", t.peak_working_set(), " MB");
  peak(FactId::PrivateUsage, "Highest private usage", t.private_usage(), " MB");
  peak(FactId::CommitPages, "Highest commit (the machine)", t.commit_pages(), " pages");
  peak(FactId::MemoryLoad, "Highest memory load (the machine)", t.memory_load(), "%");
}

}  // namespace

// The pointer leads into the facts vector, so it is good only until that vector changes or the
// Summary goes away.
const Fact* Summary::fact(FactId id) const {
  for (const Fact& f : facts) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// The calls to add() set the order of the table and must follow FactId. The label and the process
// are not filled in here, so run_title() gives an empty heading until the caller sets them.
Summary compose_summary(const TraceSummary& t) {
  Summary s;
  s.gathered = &t;
  add(s, FactId::Inputs, "Inputs", inputs_text(t));
  add(s, FactId::Lines, "Lines", lines_text(t.lines()));
  add(s, FactId::Records, "Records", records_text(t));
  add(s, FactId::ProbeLines, "Probe lines",
      num(t.probe_lines()) + ", start lines " + num(t.start_lines()));
  add(s, FactId::ProcessStart, "Process start (UTC)", start_text(t));
  add(s, FactId::TraceSpan, "Trace span", trace_span_text(t));
  if (t.has_elapsed()) {
    add(s, FactId::ProcessElapsed, "Process elapsed", elapsed_text(t));
  }
  add_peaks(s, t);
  add(s, FactId::ProbeWarnings, "Probe warnings",
      num(t.warnings()) + " (memory load " + num(t.memory_warnings()) + ", page load " +
          num(t.page_warnings()) + ")");
  if (t.wrapped_changes() > 0) {
    add(s, FactId::WrappedChanges, "Wrapped time changes",
        num(t.wrapped_changes()) + " (clock set back; read as negative changes)");
  }
  s.steps = step_table(t.step_tree());
  return s;
}

std::string run_title(const Summary& s) {
  std::string title = s.label;
  if (s.has_process) title += " (process " + std::to_string(s.process_id) + ")";
  return title;
}

std::string trace_span_text(const TraceSummary& s) {
  if (s.first_stamp().empty()) return "no clock stamps";
  const bool whole = s.stamp_fraction_digits() == 0;
  // Without a fraction the whole-second span is scaled up, 14 becoming 14000000, so both cases
  // reach human_duration() in microseconds and the flag alone tells them apart.
  const std::int64_t micros =
      whole ? static_cast<std::int64_t>(s.stamp_span_seconds()) * 1000000 : s.stamp_span_micros();
  return s.first_stamp() + " to " + s.last_stamp() + ", " + human_duration(micros, whole);
}

// The line is written even for a peak that was never seen, so callers test the seen flag first, as
// add_peaks() does.
std::string peak_location(const Peak& peak, const TraceSummary& summary) {
  std::string text;
  if (!peak.stamp.empty()) text += " at " + peak.stamp;
  if (!peak.step.empty()) text += " in " + peak.step;
  text += " (line " + std::to_string(peak.line);
  if (summary.sources().size() > 1) text += " of " + input_title(peak.source);
  return text + ")";
}

std::string self_nesting_warning(const StepTree& tree) {
  if (tree.has_thread_records() || tree.self_nested() == 0 || tree.crossed() > 0) return {};
  // The index is read only after the guard above has found at least one self-nested step; moving
  // this line up would look up a name when there may be none.
  const StepTree::Name& name = tree.names()[tree.first_self_nested()];
  const std::uint64_t n = tree.self_nested();
  return "steps of one name nest in themselves (" + std::to_string(n) + (n == 1 ? " time" : " times") +
         ", first " + name.class_name + ":" + name.function_name +
         "): recursion, or several threads reporting under one name; to tell threads apart, run the "
         "host with ZEMAPCS_TracesThreads=1";
}

}  // namespace zemapcs_report
