/*
 * Builds the summary of a run as one string and writes it in a single call. summary_text() lays
 * out the label, the peaks and then the steps, each through append_step(). A single run is written
 * as a bare object; any other number, none included, becomes an array of such objects.
 */
#include "write/summary_json.h"

#include <string>

#include "model/summary_json.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// The comma comes first, so this may not write an object's first member; append_step() calls it
// after "thread" and "path".
void append_number_field(std::string& out, std::string_view name, std::int64_t value) {
  out += ',';
  append_json_string(out, name);
  out += ':';
  out += std::to_string(value);
}

void append_step(std::string& out, const RunStep& step) {
  out += "{\"thread\":";
  append_json_string(out, step.thread);
  out += ",\"path\":[";
  for (std::size_t i = 0; i < step.path.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, step.path[i]);
  }
  out += ']';
  for (std::size_t m = 0; m < kMeasureCount; ++m) {
    // A figure without a value leaves its member out, so a reader can tell unknown from 0.
    if (step.figures[m]) append_number_field(out, measure_name(static_cast<Measure>(m)), *step.figures[m]);
  }
  out += '}';
}

std::string summary_text(const RunSteps& run) {
  std::string text = "{\"format\":";
  append_json_string(text, kSummaryFormat);
  text += ",\"version\":" + std::to_string(kSummaryVersion) + ",\"label\":";
  append_json_string(text, run.label);
  text += ",\"peaks\":{";
  // The index cannot decide on the comma, since early peaks may be missing: with just peaks 1 and
  // 2 known, the comma goes before 2.
  bool first = true;
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    if (!run.peaks[p]) continue;
    if (!first) text += ',';
    first = false;
    append_json_string(text, peak_name(static_cast<PeakMeasure>(p)));
    text += ':' + std::to_string(*run.peaks[p]);
  }
  text += "},\n\"steps\":[";
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    text += i ? ",\n" : "\n";
    append_step(text, run.steps[i]);
  }
  text += "\n]}";
  return text;
}

}  // namespace

void write_summary_json(std::ostream& out, const RunSteps& run) {
  const std::string text = summary_text(run) + "\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_summary_json(std::ostream& out, const std::vector<RunSteps>& runs) {
  if (runs.size() == 1) {
    write_summary_json(out, runs.front());
    return;
  }
  std::string text = "[";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    text += i ? ",\n" : "\n";
    text += summary_text(runs[i]);
  }
  text += "\n]\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace zemapcs_report
