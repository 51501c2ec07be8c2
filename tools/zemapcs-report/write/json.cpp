#include "write/json.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/step_table.h"
#include "read/input.h"
#include "write/json_writer.h"

namespace zemapcs_report {
namespace {

constexpr int kStepsThread = 1;

struct CounterTrack {
  Figure figure;
  const char* name;
};

constexpr CounterTrack kCounters[] = {
    {Figure::WorkingSet, "this process: working set (MB)"},
    {Figure::PrivateUsage, "this process: private usage (MB)"},
    {Figure::PageFaults, "this process: page faults"},
    {Figure::CpuSeconds, "this process: CPU time, kernel and user (s)"},
    {Figure::CommitPages, "the machine: commit charge (pages)"},
    {Figure::MemoryLoad, "the machine: memory load (%)"},
};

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

// The start of an event: {"name":...,"ph":...,"pid":...
void begin_event(JsonWriter& json, std::string_view name, const char* phase, std::uint64_t pid) {
  json.begin_object().key("name").string(name).key("ph").string(phase);
  json.key("pid").number(static_cast<std::int64_t>(pid));
}

// The track of a thread: the process and thread ids of its thread records,
// else a process per input with its "steps" thread.
struct Track {
  std::uint64_t pid;
  std::uint64_t tid;
};

Track track_of(const StepTree& tree, std::size_t thread, std::uint32_t source) {
  if (thread < tree.threads().size() && tree.threads()[thread].known) {
    const ThreadInfo& t = tree.threads()[thread];
    return {t.process_id, t.thread_id};
  }
  return {std::uint64_t{source} + 1, kStepsThread};
}

std::int64_t tid_of(const Track& track) { return static_cast<std::int64_t>(track.tid); }

std::string step_name(const StepTree& tree, std::uint32_t name) {
  const StepTree::Name& n = tree.names()[name];
  return n.class_name + ":" + n.function_name;
}

void write_costs(JsonWriter& json, const StepCosts& costs, const char* prefix) {
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (costs.figures[c]) json.key(std::string(prefix) + kCostArgs[c]).number(*costs.figures[c]);
  }
}

void write_step_args(JsonWriter& json, const StepTree& tree, const StepInstance& s,
                     const TimelinePoint& out_point) {
  const StepTree::Name& name = tree.names()[s.name];
  json.key("args").begin_object();
  json.key("class").string(name.class_name).key("function").string(name.function_name);
  json.key("information").string(s.information);
  json.key("in line").number(static_cast<std::int64_t>(s.in_line));
  json.key("out line").number(static_cast<std::int64_t>(out_point.line));
  write_costs(json, s.inclusive, "");
  if (s.inclusive.thread_cpu_micros) {
    json.key("thread CPU ms").number_text(millis_text(*s.inclusive.thread_cpu_micros));
  }
  if (s.inclusive.duration.known) {
    json.key("duration s").number_text(seconds_text(s.inclusive.duration.micros, 6));
    json.key("duration in whole seconds").boolean(s.inclusive.duration.whole_seconds);
  }
  write_costs(json, s.self, "self ");
  if (s.self.thread_cpu_micros) {
    json.key("self thread CPU ms").number_text(millis_text(*s.self.thread_cpu_micros));
  }
  if (s.self.duration.known) {
    json.key("self duration s").number_text(seconds_text(s.self.duration.micros, 6));
  }
  if (s.crossed) json.key("crossed").boolean(true);
  json.end_object();
}

// The timestamps of one input's reports, in microseconds from its first
// report, never decreasing.
Clock timestamps(const std::vector<TimelinePoint>& points, std::size_t begin, std::size_t end,
                 std::vector<std::int64_t>& ts) {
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

// The timestamps of every report, input by input, and where each input's
// came from.
struct Timeline {
  std::vector<std::int64_t> ts;
  std::vector<Clock> clocks;
};

Timeline timeline_of(const Summary& summary) {
  const std::vector<TimelinePoint>& points = summary.step_tree().points();
  Timeline t{std::vector<std::int64_t>(points.size(), 0),
             std::vector<Clock>(summary.sources().size(), Clock::Order)};
  for (std::size_t begin = 0; begin < points.size();) {
    std::size_t end = begin;
    while (end < points.size() && points[end].source == points[begin].source) ++end;
    t.clocks[points[begin].source] = timestamps(points, begin, end, t.ts);
    begin = end;
  }
  return t;
}

void write_other_data(JsonWriter& json, const Summary& summary, const Timeline& t) {
  const StepTree& tree = summary.step_tree();
  json.key("otherData").begin_object();
  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    json.key("time of " + summary.sources()[i]).string(clock_text(t.clocks[i]));
  }
  if (!tree.timeline_complete() || tree.steps_not_kept() > 0) {
    json.key("cut short")
        .string("more than " + std::to_string(StepTree::kMaxTimelinePoints) + " reports or " +
                std::to_string(StepTree::kMaxSteps) + " steps: the rest are left out");
  }
  json.end_object();
}

void write_name_event(JsonWriter& json, const char* what, const Track& track, std::string_view name,
                      bool with_tid) {
  begin_event(json, what, "M", track.pid);
  if (with_tid) json.key("tid").number(static_cast<std::int64_t>(track.tid));
  json.key("args").begin_object().key("name").string(name).end_object();
  json.end_object();
}

// Every thread of the thread records on a track of its own, named by its
// name and id, under its process; the reports of an input without them on
// its "steps" thread, under a process named by the input.
void write_names(JsonWriter& json, const Summary& summary) {
  const StepTree& tree = summary.step_tree();
  std::vector<bool> named_only(summary.sources().size(), false);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> processes;
  for (const ThreadInfo& t : tree.threads()) {
    if (!t.known) continue;
    named_only[t.source] = true;
    if (std::find(processes.begin(), processes.end(), std::make_pair(t.source, t.process_id)) ==
        processes.end()) {
      processes.emplace_back(t.source, t.process_id);
      write_name_event(json, "process_name", {t.process_id, 0},
                       input_title(summary.sources()[t.source]) + ", process " +
                           std::to_string(t.process_id), false);
    }
    write_name_event(json, "thread_name", {t.process_id, t.thread_id}, thread_title(t, false), true);
  }
  for (const ThreadInfo& t : tree.threads()) {
    if (!t.known) named_only[t.source] = false;
  }
  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    if (named_only[i]) continue;
    begin_event(json, "process_name", "M", i + 1);
    json.key("args").begin_object().key("name").string(input_title(summary.sources()[i])).end_object();
    json.end_object();
    begin_event(json, "thread_name", "M", i + 1);
    json.key("tid").number(kStepsThread);
    json.key("args").begin_object().key("name").string("steps").end_object();
    json.end_object();
  }
}

void write_steps(JsonWriter& json, const Summary& summary, const Timeline& t) {
  const StepTree& tree = summary.step_tree();
  const std::vector<TimelinePoint>& points = tree.points();
  std::int64_t async_id = 0;
  for (const StepInstance& s : tree.steps()) {
    if (s.out_point >= points.size() || s.in_point >= points.size()) continue;
    const Track track = track_of(tree, s.thread, s.source);
    const std::string name = step_name(tree, s.name);
    const std::int64_t begin = t.ts[s.in_point];
    const std::int64_t end = t.ts[s.out_point];
    if (!s.crossed) {
      begin_event(json, name, "X", track.pid);
      json.key("cat").string("step").key("tid").number(tid_of(track));
      json.key("ts").number(begin).key("dur").number(end - begin);
      write_step_args(json, tree, s, points[s.out_point]);
      json.end_object();
      continue;
    }
    ++async_id;
    for (const char* phase : {"b", "e"}) {
      begin_event(json, name, phase, track.pid);
      json.key("cat").string("crossed step").key("id").number(async_id);
      json.key("tid").number(tid_of(track)).key("ts").number(phase[0] == 'b' ? begin : end);
      if (phase[0] == 'b') write_step_args(json, tree, s, points[s.out_point]);
      json.end_object();
    }
  }
}

void write_instant(JsonWriter& json, const StepTree& tree, const TimelinePoint& p, std::int64_t ts,
                   const std::string& name) {
  const Track track = track_of(tree, p.thread, p.source);
  begin_event(json, name, "i", track.pid);
  json.key("cat").string("point").key("s").string("t");
  json.key("tid").number(tid_of(track)).key("ts").number(ts);
  json.key("args").begin_object();
  json.key("information").string(p.information).key("line").number(static_cast<std::int64_t>(p.line));
  json.end_object().end_object();
}

// Neutral reports, then unmatched marks.
void write_instants(JsonWriter& json, const Summary& summary, const Timeline& t) {
  const StepTree& tree = summary.step_tree();
  const std::vector<TimelinePoint>& points = tree.points();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].mark == Mark::Neutral || points[i].mark == Mark::Unknown) {
      write_instant(json, tree, points[i], t.ts[i], step_name(tree, points[i].name));
    }
  }
  for (std::size_t i : tree.unmatched_out_points()) {
    write_instant(json, tree, points[i], t.ts[i], step_name(tree, points[i].name) + " (Out without In)");
  }
  for (std::size_t i : tree.unmatched_in_points()) {
    write_instant(json, tree, points[i], t.ts[i], step_name(tree, points[i].name) + " (In without Out)");
  }
}

void write_counters(JsonWriter& json, const Summary& summary, const Timeline& t) {
  const StepTree& tree = summary.step_tree();
  const std::vector<TimelinePoint>& points = tree.points();
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const CounterTrack& counter : kCounters) {
      const Level& level = points[i].levels[static_cast<std::size_t>(counter.figure)];
      if (!level.absolute()) continue;
      begin_event(json, counter.name, "C", track_of(tree, points[i].thread, points[i].source).pid);
      json.key("ts").number(t.ts[i]);
      json.key("args").begin_object().key("value").number(level.value).end_object();
      json.end_object();
    }
  }
}

}  // namespace

void write_trace_json(std::ostream& out, const Summary& summary) {
  const Timeline timeline = timeline_of(summary);
  JsonWriter json(out);
  json.begin_object().key("displayTimeUnit").string("ms");
  write_other_data(json, summary, timeline);
  json.key("traceEvents").begin_array(JsonWriter::Layout::OnePerLine);
  write_names(json, summary);
  write_steps(json, summary, timeline);
  write_instants(json, summary, timeline);
  write_counters(json, summary, timeline);
  json.end_array().end_object();
  json.end_document();
}

}  // namespace zemapcs_report
