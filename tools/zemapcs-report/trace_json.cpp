/*
 * Writes a trace summary to a stream as one JSON object in the Trace Event Format, which trace
 * viewers load. Each input becomes a process and its steps share one thread. The timeline points
 * are first split by input and given times in one array indexed like the points. Steps, instants
 * and counters all look their times up there by point index, so it has to be filled before the
 * first event goes out. The output is streamed front to back: the notes on clocks and limits, then
 * the events.
 */
#include "trace_json.h"

#include <algorithm>
#include <string>
#include <vector>

#include "layout.h"
#include "step_table.h"
#include "text_escape.h"

namespace zemapcs_report {
namespace {

// Slices, async pairs and instants all carry this tid, and the thread_name event must use it too,
// or the name would label another track.
constexpr int kStepsThread = 1;

struct CounterTrack {
  Figure figure;
  const char* name;
};

// A row here is all a new counter needs: the writer loops over the table and reads the level at
// the index given by the figure.
constexpr CounterTrack kCounters[] = {
    {Figure::WorkingSet, "this process: working set (MB)"},
    {Figure::PrivateUsage, "this process: private usage (MB)"},
    {Figure::PageFaults, "this process: page faults"},
    {Figure::CpuSeconds, "this process: CPU time, kernel and user (s)"},
    {Figure::CommitPages, "the machine: commit charge (pages)"},
    {Figure::MemoryLoad, "the machine: memory load (%)"},
};

// Indexed in parallel with the figures of a step's inclusive and self costs, so the order must
// match theirs. A name left out would be a null pointer, which the string conversions below can't
// take.
constexpr const char* kCostArgs[kCostCount] = {"working set MB", "private usage MB", "page faults",
                                               "CPU s"};

// Where an input's timestamps come from.
enum class Clock { Stamps, Elapsed, Order };

const char* clock_text(Clock clock) {
  switch (clock) {
    case Clock::Stamps: return "clock stamps";
    case Clock::Elapsed: return "elapsed figures (whole seconds)";
    case Clock::Order: return "report order (1 ms per report)";
  }
  return "";
}

// One buffer serves every event. The reference from begin() is to that buffer and the next begin()
// clears it, so an event has to be completed and passed to end() before another starts.
class JsonEvents {
 public:
  explicit JsonEvents(std::ostream& out) : out_(out) {}

  // Starts an event: {"name":...,"ph":...,"pid":...
  std::string& begin(std::string_view name, const char* phase, std::size_t pid) {
    line_.clear();
    // The separator goes before an event, not after it, so the last one leaves no trailing comma.
    line_ += first_ ? "\n" : ",\n";
    first_ = false;
    line_ += "{\"name\":";
    append_json_string(line_, name);
    line_ += ",\"ph\":\"";
    line_ += phase;
    line_ += "\",\"pid\":" + std::to_string(pid);
    return line_;
  }
  void end() {
    line_ += '}';
    out_ << line_;
  }

 private:
  std::ostream& out_;
  std::string line_;
  bool first_ = true;
};

// Writes its comma unconditionally and the key unescaped: the object must already have a member,
// and the key must be plain text.
void field(std::string& line, const char* key, std::int64_t value) {
  line += ",\"";
  line += key;
  line += "\":" + std::to_string(value);
}

void text_arg(std::string& args, const char* key, std::string_view value) {
  // The caller starts args with "{", so a length of 1 means no member has been written yet and no
  // comma is due.
  if (args.size() > 1) args += ',';
  append_json_string(args, key);
  args += ':';
  append_json_string(args, value);
}

void number_arg(std::string& args, std::string_view key, std::int64_t value) {
  if (args.size() > 1) args += ',';
  append_json_string(args, key);
  args += ':' + std::to_string(value);
}

void seconds_arg(std::string& args, std::string_view key, std::int64_t micros) {
  if (args.size() > 1) args += ',';
  append_json_string(args, key);
  args += ':' + seconds_text(micros, 6);
}

std::string step_name(const StepTree& tree, std::uint32_t name) {
  const StepTree::Name& n = tree.names()[name];
  return n.class_name + ":" + n.function_name;
}

std::string step_args(const StepTree& tree, const StepInstance& s, const TimelinePoint& out_point) {
  std::string args = "{";
  const StepTree::Name& name = tree.names()[s.name];
  text_arg(args, "class", name.class_name);
  text_arg(args, "function", name.function_name);
  text_arg(args, "information", s.information);
  number_arg(args, "in line", static_cast<std::int64_t>(s.in_line));
  number_arg(args, "out line", static_cast<std::int64_t>(out_point.line));
  // A figure without a value is left out, so a reader can tell it from a measured zero.
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (s.inclusive.figures[c]) number_arg(args, kCostArgs[c], *s.inclusive.figures[c]);
  }
  if (s.inclusive.duration.known) {
    seconds_arg(args, "duration s", s.inclusive.duration.micros);
    args += ",\"duration in whole seconds\":";
    args += s.inclusive.duration.whole_seconds ? "true" : "false";
  }
  for (std::size_t c = 0; c < kCostCount; ++c) {
    // The prefix keeps these keys apart from the inclusive ones in the same object, as in "self
    // page faults".
    if (s.self.figures[c]) number_arg(args, std::string("self ") + kCostArgs[c], *s.self.figures[c]);
  }
  if (s.self.duration.known) seconds_arg(args, "self duration s", s.self.duration.micros);
  if (s.crossed) args += ",\"crossed\":true";
  args += '}';
  return args;
}

// The timestamps of one input's reports, in microseconds from its first
// report, never decreasing.
Clock timestamps(const std::vector<TimelinePoint>& points, std::size_t begin, std::size_t end,
                 std::vector<std::int64_t>& ts) {
  // One clock serves the whole input. A single report without a stamp rules out stamps for all of
  // them, and elapsed figures count only if every one is known and of the first report's chain,
  // since they are subtracted from its value.
  bool stamped = true;
  bool elapsed = true;
  const std::size_t e = static_cast<std::size_t>(Figure::ElapsedSeconds);
  for (std::size_t i = begin; i < end; ++i) {
    stamped = stamped && points[i].has_time;
    elapsed = elapsed && points[i].levels[e].known && points[i].levels[e].chain == points[begin].levels[e].chain;
  }
  Clock clock = stamped ? Clock::Stamps : elapsed ? Clock::Elapsed : Clock::Order;
  std::int64_t last = 0;
  for (std::size_t i = begin; i < end; ++i) {
    std::int64_t t = 0;
    switch (clock) {
      case Clock::Stamps: t = points[i].time_micros - points[begin].time_micros; break;
      case Clock::Elapsed:
        t = (points[i].levels[e].value - points[begin].levels[e].value) * kMicrosPerSecond;
        break;
      case Clock::Order: t = static_cast<std::int64_t>(i - begin) * 1000; break;
    }
    // A clock set back would unnest the slices: time stands still instead.
    t = std::max(t, last);
    last = t;
    ts[i] = t;
  }
  return clock;
}

}  // namespace

void write_trace_json(std::ostream& out, const TraceSummary& summary) {
  const StepTree& tree = summary.step_tree();
  const std::vector<TimelinePoint>& points = tree.points();
  std::vector<std::int64_t> ts(points.size(), 0);
  std::vector<Clock> clocks(summary.sources().size(), Clock::Order);
  // Relies on an input's points being adjacent: a second stretch of the same source would start
  // again at 0 and replace the clock noted for it.
  for (std::size_t begin = 0; begin < points.size();) {
    std::size_t end = begin;
    while (end < points.size() && points[end].source == points[begin].source) ++end;
    clocks[points[begin].source] = timestamps(points, begin, end, ts);
    begin = end;
  }

  out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{";
  std::string other;
  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    if (i) other += ',';
    append_json_string(other, "time of " + summary.sources()[i]);
    other += ':';
    append_json_string(other, clock_text(clocks[i]));
  }
  if (!tree.timeline_complete() || tree.steps_not_kept() > 0) {
    if (!other.empty()) other += ',';
    other += "\"cut short\":\"more than " + std::to_string(StepTree::kMaxTimelinePoints) +
             " reports or " + std::to_string(StepTree::kMaxSteps) + " steps: the rest are left out\"";
  }
  out << other << "},\"traceEvents\":[";
  JsonEvents events(out);

  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    const std::string& source = summary.sources()[i];
    // The pid is the source index plus 1 here and in every event below; they must agree for events
    // to land under the named process.
    std::string& e = events.begin("process_name", "M", i + 1);
    e += ",\"args\":{\"name\":";
    append_json_string(e, source == "-" ? std::string("standard input") : source);
    e += "}";
    events.end();
    std::string& t = events.begin("thread_name", "M", i + 1);
    field(t, "tid", kStepsThread);
    t += ",\"args\":{\"name\":\"steps\"}";
    events.end();
  }

  // Steps.
  std::uint64_t async_id = 0;
  for (const StepInstance& s : tree.steps()) {
    // Both indexes are used on ts and points below, so a step with an end outside the kept points
    // is left out.
    if (s.out_point >= points.size() || s.in_point >= points.size()) continue;
    const std::size_t pid = s.source + 1;
    const std::string name = step_name(tree, s.name);
    const std::int64_t begin = ts[s.in_point];
    const std::int64_t end = ts[s.out_point];
    const std::string args = step_args(tree, s, points[s.out_point]);
    // A step from 1000 to 4000 becomes one complete event with ts 1000 and dur 3000. Complete
    // events on one thread have to nest.
    if (!s.crossed) {
      std::string& e = events.begin(name, "X", pid);
      e += ",\"cat\":\"step\"";
      field(e, "tid", kStepsThread);
      field(e, "ts", begin);
      field(e, "dur", end - begin);
      e += ",\"args\":" + args;
      events.end();
      continue;
    }
    // Crossed steps don't nest, so each is written as an async begin and end pair, tied together
    // by category and a fresh id.
    ++async_id;
    for (const char* phase : {"b", "e"}) {
      std::string& e = events.begin(name, phase, pid);
      e += ",\"cat\":\"crossed step\",\"id\":" + std::to_string(async_id);
      field(e, "tid", kStepsThread);
      field(e, "ts", phase[0] == 'b' ? begin : end);
      if (phase[0] == 'b') e += ",\"args\":" + args;
      events.end();
    }
  }

  // Points and unmatched marks.
  auto instant = [&](const TimelinePoint& p, std::size_t index, const std::string& name) {
    std::string& e = events.begin(name, "i", p.source + 1);
    e += ",\"cat\":\"point\",\"s\":\"t\"";
    field(e, "tid", kStepsThread);
    field(e, "ts", ts[index]);
    e += ",\"args\":{";
    // text_arg and number_arg need the leading "{" for their comma test. The event already has its
    // own, so substr(1) drops this one.
    std::string args = "{";
    text_arg(args, "information", p.information);
    number_arg(args, "line", static_cast<std::int64_t>(p.line));
    e += args.substr(1) + "}";
    events.end();
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].mark == Mark::Neutral || points[i].mark == Mark::Unknown) {
      instant(points[i], i, step_name(tree, points[i].name));
    }
  }
  for (std::size_t i : tree.unmatched_out_points()) {
    instant(points[i], i, step_name(tree, points[i].name) + " (Out without In)");
  }
  for (std::size_t i : tree.unmatched_in_points()) {
    instant(points[i], i, step_name(tree, points[i].name) + " (In without Out)");
  }

  // Counter tracks.
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const CounterTrack& counter : kCounters) {
      const Level& level = points[i].levels[static_cast<std::size_t>(counter.figure)];
      // A level that isn't absolute gives no event, so the track never shows it as a reading.
      if (!level.absolute()) continue;
      std::string& e = events.begin(counter.name, "C", points[i].source + 1);
      field(e, "ts", ts[i]);
      e += ",\"args\":{\"value\":" + std::to_string(level.value) + "}";
      events.end();
    }
  }
  // With no events this still closes an empty array, so the result stays valid JSON.
  out << "\n]}\n";
}

}  // namespace zemapcs_report
