#include "write/json.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "model/column_reduction.h"
#include "model/step_table.h"
#include "read/input.h"
#include "write/json_writer.h"
#include "write/ordered_format.h"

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
constexpr const char* kSelfCostArgs[kCostCount] = {"self working set MB", "self private usage MB",
                                                   "self page faults", "self CPU s"};

const char* clock_text(TimelineClock clock) {
  switch (clock) {
    case TimelineClock::Stamps: return "clock stamps";
    case TimelineClock::Elapsed: return "elapsed figures (whole seconds)";
    case TimelineClock::Order: return "report order (1 ms per report)";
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

// Where each input's timestamps come from.
struct Timeline {
  std::vector<TimelineClock> clocks;

  std::int64_t ts(std::uint32_t source, const TimelineTimes& times) const {
    return times.on(source < clocks.size() ? clocks[source] : TimelineClock::Order);
  }
};

constexpr std::size_t kCounterCount = std::size(kCounters);

// Which counter events are written: all, or those a reduction kept.
struct CounterSelection {
  std::vector<bool> kept;  // [point * kCounterCount + counter]; empty: all

  bool reduced() const { return !kept.empty(); }
  bool written(std::size_t point, std::size_t counter) const {
    return kept.empty() || kept[point * kCounterCount + counter];
  }
};

// One run of the export: its summary, its timestamps, and the pid each
// process of it is shown under (its own pid, unless an earlier run of the
// export has it already).
struct JsonRun {
  const Summary* summary = nullptr;
  std::uint64_t index = 0;  // of the run in the export
  std::string name;         // the run's label, else its input's title
  Timeline timeline;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pids;  // own, shown
  CounterSelection counters;

  std::uint64_t shown(std::uint64_t pid) const {
    for (const auto& [own, shown] : pids) {
      if (own == pid) return shown;
    }
    return pid;
  }
};

Track own_track(const StepTree& tree, std::size_t thread, std::uint32_t source, std::uint64_t run) {
  if (thread < tree.threads().size() && tree.threads()[thread].known) {
    const ThreadInfo& t = tree.threads()[thread];
    return {t.process_id, t.thread_id};
  }
  return {std::uint64_t{source} + run + 1, kStepsThread};
}

Track track_of(const JsonRun& run, std::size_t thread, std::uint32_t source) {
  const Track own = own_track(run.summary->step_tree(), thread, source, run.index);
  return {run.shown(own.pid), own.tid};
}

std::int64_t tid_of(const Track& track) { return static_cast<std::int64_t>(track.tid); }

std::string step_name(const StepTree& tree, std::uint32_t name) {
  const StepTree::Name& n = tree.names()[name];
  return n.class_name + ":" + n.function_name;
}

// `keys`: kCostArgs or kSelfCostArgs.
void write_costs(JsonWriter& json, const StepCosts& costs, const char* const (&keys)[kCostCount]) {
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (costs.figures[c]) json.key(keys[c]).number(*costs.figures[c]);
  }
}

void write_step_args(JsonWriter& json, const StepTree& tree, const StepInstance& s) {
  const StepTree::Name& name = tree.names()[s.name];
  json.key("args").begin_object();
  json.key("class").string(name.class_name).key("function").string(name.function_name);
  json.key("information").string(s.information);
  json.key("in line").number(static_cast<std::int64_t>(s.in_line));
  json.key("out line").number(static_cast<std::int64_t>(s.out_line));
  write_costs(json, s.inclusive, kCostArgs);
  if (s.inclusive.thread_cpu_micros) {
    json.key("thread CPU ms").number_text(millis_text(*s.inclusive.thread_cpu_micros));
  }
  if (s.inclusive.duration.known) {
    json.key("duration s").number_text(seconds_text(s.inclusive.duration.micros, 6));
    json.key("duration in whole seconds").boolean(s.inclusive.duration.whole_seconds);
  }
  write_costs(json, s.self, kSelfCostArgs);
  if (s.self.thread_cpu_micros) {
    json.key("self thread CPU ms").number_text(millis_text(*s.self.thread_cpu_micros));
  }
  if (s.self.duration.known) {
    json.key("self duration s").number_text(seconds_text(s.self.duration.micros, 6));
  }
  if (s.crossed) json.key("crossed").boolean(true);
  json.end_object();
}

Timeline timeline_of(const Summary& summary) {
  Timeline t;
  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    t.clocks.push_back(summary.step_tree().clock_of(static_cast<std::uint32_t>(i)));
  }
  return t;
}

// Each counter track of each input and process on its own: at most
// `max_points` reports, each column's lowest and highest past it. With
// `threads`, each counter is reduced on a thread of its own, reading the
// reports itself: the reduction comes before anything of the export can be
// written.
CounterSelection select_counters(const JsonRun& run, std::uint64_t max_points, unsigned threads) {
  CounterSelection selection;
  if (max_points == 0) return selection;
  using Reduction = ColumnReduction<std::int64_t, std::size_t>;
  using Tracks = std::map<std::pair<std::uint32_t, std::uint64_t>, Reduction>;
  const StepTree& tree = run.summary->step_tree();
  std::array<Tracks, kCounterCount> tracks;
  const auto reduce = [&](std::size_t c) {
    std::size_t i = 0;
    tree.for_each_point([&](const TimelinePoint& point) {
      const Level& level = point.levels[static_cast<std::size_t>(kCounters[c].figure)];
      if (level.absolute()) {
        const std::pair<std::uint32_t, std::uint64_t> key{point.source,
                                                          track_of(run, point.thread, point.source).pid};
        auto track = tracks[c].find(key);
        if (track == tracks[c].end()) {
          track = tracks[c].emplace(key, Reduction(static_cast<std::size_t>(max_points))).first;
        }
        const std::int64_t ts = run.timeline.ts(point.source, point.times);
        track->second.add(static_cast<std::uint64_t>(ts), level.value, [i](std::size_t& p) { p = i; });
      }
      ++i;
    });
  };
  std::vector<std::thread> reducing;
  for (std::size_t c = 1; c < kCounterCount; ++c) {
    bool started = false;
    if (threads > 0) {
      try {
        reducing.emplace_back(reduce, c);
        started = true;
      } catch (const std::system_error&) {
        // no thread: here
      }
    }
    if (!started) reduce(c);
  }
  reduce(0);
  for (std::thread& t : reducing) t.join();
  bool reduced = false;
  for (const Tracks& counter : tracks) {
    for (const auto& track : counter) reduced = reduced || track.second.reduced();
  }
  if (!reduced) return selection;
  selection.kept.assign(static_cast<std::size_t>(tree.timeline_points()) * kCounterCount, false);
  for (std::size_t c = 0; c < kCounterCount; ++c) {
    for (const auto& track : tracks[c]) {
      for (std::size_t i : track.second.kept()) selection.kept[i * kCounterCount + c] = true;
    }
  }
  return selection;
}

void write_other_data(JsonWriter& json, const std::vector<JsonRun>& runs, std::uint64_t counter_points) {
  json.key("otherData").begin_object();
  bool cut_short = false;
  bool counters_reduced = false;
  for (const JsonRun& run : runs) {
    counters_reduced = counters_reduced || run.counters.reduced();
    const Summary& summary = *run.summary;
    const std::vector<std::string>& sources = summary.sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      json.key("time of " + (runs.size() > 1 ? run.name : sources[i])).string(clock_text(run.timeline.clocks[i]));
    }
    const StepTree& tree = summary.step_tree();
    cut_short = cut_short || !tree.timeline_complete() || tree.steps_not_kept() > 0;
  }
  if (cut_short) {
    json.key("cut short")
        .string("more than " + std::to_string(StepTree::kMaxTimelinePoints) + " reports or " +
                std::to_string(StepTree::kMaxSteps) + " steps: the rest are left out");
  }
  if (counters_reduced) {
    json.key("counter points")
        .string("a counter track of more than " + std::to_string(counter_points) + " reports keeps, in " +
                std::to_string(counter_points / 2) + " columns over its time, each column's lowest and highest report");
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
void write_names(JsonWriter& json, const JsonRun& run) {
  const Summary& summary = *run.summary;
  const StepTree& tree = summary.step_tree();
  std::vector<bool> named_only(summary.sources().size(), false);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> processes;
  for (const ThreadInfo& t : tree.threads()) {
    if (!t.known) continue;
    named_only[t.source] = true;
    if (std::find(processes.begin(), processes.end(), std::make_pair(t.source, t.process_id)) ==
        processes.end()) {
      processes.emplace_back(t.source, t.process_id);
      write_name_event(json, "process_name", {run.shown(t.process_id), 0},
                       (run.name.empty() ? input_title(summary.sources()[t.source]) : run.name) + ", process " +
                           std::to_string(t.process_id), false);
    }
    write_name_event(json, "thread_name", {run.shown(t.process_id), t.thread_id}, thread_title(t, false), true);
  }
  for (const ThreadInfo& t : tree.threads()) {
    if (!t.known) named_only[t.source] = false;
  }
  for (std::size_t i = 0; i < summary.sources().size(); ++i) {
    if (named_only[i]) continue;
    const std::uint64_t pid = run.shown(i + run.index + 1);
    begin_event(json, "process_name", "M", pid);
    json.key("args").begin_object().key("name").string(run.name.empty() ? input_title(summary.sources()[i]) : run.name).end_object();
    json.end_object();
    begin_event(json, "thread_name", "M", pid);
    json.key("tid").number(kStepsThread);
    json.key("args").begin_object().key("name").string("steps").end_object();
    json.end_object();
  }
}

// A step to write, with the id of its pair of events when it crossed
// others (counted in the order of the steps).
struct StepToWrite {
  StepInstance step;
  std::int64_t async_id = 0;
};

void write_step(JsonWriter& json, const JsonRun& run, const StepToWrite& to_write) {
  const StepTree& tree = run.summary->step_tree();
  const StepInstance& s = to_write.step;
  const Track track = track_of(run, s.thread, s.source);
  const std::string name = step_name(tree, s.name);
  const std::int64_t begin = run.timeline.ts(s.source, s.in_times);
  const std::int64_t end = run.timeline.ts(s.source, s.out_times);
  if (!s.crossed) {
    begin_event(json, name, "X", track.pid);
    json.key("cat").string("step").key("tid").number(tid_of(track));
    json.key("ts").number(begin).key("dur").number(end - begin);
    write_step_args(json, tree, s);
    json.end_object();
    return;
  }
  for (const char* phase : {"b", "e"}) {
    begin_event(json, name, phase, track.pid);
    json.key("cat").string("crossed step").key("id").number(to_write.async_id);
    json.key("tid").number(tid_of(track)).key("ts").number(phase[0] == 'b' ? begin : end);
    if (phase[0] == 'b') write_step_args(json, tree, s);
    json.end_object();
  }
}

// Writes the elements that `for_each(add)` adds, `write(json, item)` each,
// into the open array of `json`, formatted on `threads` more threads in
// chunks and put in order (see OrderedFormat): the steps, reports and
// counter values are most of a long trace's export.
template <typename Item, typename ForEach, typename Write>
void write_elements(JsonWriter& json, std::ostream& out, unsigned threads, ForEach for_each, Write write) {
  json.flush();
  // Each chunk is written as if its elements opened the array; the comma
  // goes between chunks that have elements.
  OrderedFormat<Item> format(
      out,
      [&write](std::size_t /*chunk*/, const std::vector<Item>& items, std::string& text) {
        JsonWriter part(text, JsonWriter::Layout::OnePerLine);
        for (const Item& item : items) write(part, item);
      },
      threads, OrderedFormat<Item>::kDefaultChunkItems, ",", !json.open_array_empty());
  for_each([&](Item item) { format.add(std::move(item)); });
  format.finish();
  if (format.wrote_text()) json.elements_added_elsewhere();
}

void write_steps(JsonWriter& json, std::ostream& out, const JsonRun& run, unsigned threads) {
  write_elements<StepToWrite>(
      json, out, threads,
      [&run](auto add) {
        std::int64_t async_id = 0;
        run.summary->step_tree().for_each_step(
            [&](const StepInstance& s) { add(StepToWrite{s, s.crossed ? ++async_id : 0}); });
      },
      [&run](JsonWriter& part, const StepToWrite& s) { write_step(part, run, s); });
}

void write_instant(JsonWriter& json, const JsonRun& run, const TimelinePoint& p, const std::string& name) {
  const Track track = track_of(run, p.thread, p.source);
  begin_event(json, name, "i", track.pid);
  json.key("cat").string("point").key("s").string("t");
  json.key("tid").number(tid_of(track)).key("ts").number(run.timeline.ts(p.source, p.times));
  json.key("args").begin_object();
  json.key("information").string(p.information).key("line").number(static_cast<std::int64_t>(p.line));
  json.end_object().end_object();
}

// A report shown as an instant: its name is its step's, with `suffix`.
struct InstantToWrite {
  TimelinePoint point;
  const char* suffix = "";
};

// Neutral reports, then unmatched marks.
void write_instants(JsonWriter& json, std::ostream& out, const JsonRun& run, unsigned threads) {
  const StepTree& tree = run.summary->step_tree();
  write_elements<InstantToWrite>(
      json, out, threads,
      [&tree](auto add) {
        tree.for_each_point([&](const TimelinePoint& p) {
          if (p.mark == Mark::Neutral || p.mark == Mark::Unknown) add(InstantToWrite{p, ""});
        });
        tree.for_each_unmatched_out([&](const TimelinePoint& p) { add(InstantToWrite{p, " (Out without In)"}); });
        tree.for_each_unmatched_in([&](const TimelinePoint& p) { add(InstantToWrite{p, " (In without Out)"}); });
      },
      [&run, &tree](JsonWriter& part, const InstantToWrite& i) {
        write_instant(part, run, i.point, step_name(tree, i.point.name) + i.suffix);
      });
}

// A report's counter events: their time, track and values (unset: none).
struct CountersToWrite {
  std::int64_t ts = 0;
  std::uint64_t pid = 0;
  std::array<std::optional<std::int64_t>, kCounterCount> values;
};

void write_counters(JsonWriter& json, std::ostream& out, const JsonRun& run, unsigned threads) {
  write_elements<CountersToWrite>(
      json, out, threads,
      [&run](auto add) {
        std::size_t i = 0;
        run.summary->step_tree().for_each_point([&](const TimelinePoint& p) {
          CountersToWrite c;
          c.ts = run.timeline.ts(p.source, p.times);
          c.pid = track_of(run, p.thread, p.source).pid;
          bool any = false;
          for (std::size_t f = 0; f < kCounterCount; ++f) {
            const Level& level = p.levels[static_cast<std::size_t>(kCounters[f].figure)];
            if (level.absolute() && run.counters.written(i, f)) {
              c.values[f] = level.value;
              any = true;
            }
          }
          ++i;
          if (any) add(c);
        });
      },
      [](JsonWriter& part, const CountersToWrite& c) {
        for (std::size_t f = 0; f < kCounterCount; ++f) {
          if (!c.values[f]) continue;
          begin_event(part, kCounters[f].name, "C", c.pid);
          part.key("ts").number(c.ts);
          part.key("args").begin_object().key("value").number(*c.values[f]).end_object();
          part.end_object();
        }
      });
}

// The pids a run's processes own: those of its threads, then its inputs'
// own numbers for what has no thread records.
std::vector<std::uint64_t> own_pids(const JsonRun& run) {
  std::vector<std::uint64_t> pids;
  const StepTree& tree = run.summary->step_tree();
  for (const ThreadInfo& t : tree.threads()) {
    if (t.known) pids.push_back(t.process_id);
  }
  for (std::size_t i = 0; i < run.summary->sources().size(); ++i) pids.push_back(i + run.index + 1);
  return pids;
}

// Each run's processes under pids no other run's show: a pid that an
// earlier run has already is shown as a number above every pid of the
// export.
void give_pids(std::vector<JsonRun>& runs) {
  std::vector<std::vector<std::uint64_t>> own;
  std::uint64_t next = 0;
  for (const JsonRun& run : runs) {
    own.push_back(own_pids(run));
    for (std::uint64_t pid : own.back()) next = std::max(next, pid);
  }
  std::vector<std::uint64_t> taken;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (std::uint64_t pid : own[r]) {
      const auto mine = [pid](const auto& entry) { return entry.first == pid; };
      if (std::any_of(runs[r].pids.begin(), runs[r].pids.end(), mine)) continue;
      const bool clash = std::find(taken.begin(), taken.end(), pid) != taken.end();
      runs[r].pids.emplace_back(pid, clash ? ++next : pid);
    }
    for (const auto& entry : runs[r].pids) taken.push_back(entry.second);
  }
}

// `counter_points`: 0, or at least 2.
void write_runs(std::ostream& out, const std::vector<const Summary*>& summaries, std::uint64_t counter_points,
                unsigned threads) {
  std::vector<JsonRun> runs(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    runs[i].summary = summaries[i];
    runs[i].index = i;
    runs[i].name = summaries.size() > 1 ? summaries[i]->label : std::string();
    runs[i].timeline = timeline_of(*summaries[i]);
  }
  if (runs.size() > 1) give_pids(runs);
  for (JsonRun& run : runs) run.counters = select_counters(run, counter_points, threads);
  JsonWriter json(out);
  json.begin_object().key("displayTimeUnit").string("ms");
  write_other_data(json, runs, counter_points);
  json.key("traceEvents").begin_array(JsonWriter::Layout::OnePerLine);
  for (const JsonRun& run : runs) write_names(json, run);
  for (const JsonRun& run : runs) write_steps(json, out, run, threads);
  for (const JsonRun& run : runs) write_instants(json, out, run, threads);
  for (const JsonRun& run : runs) write_counters(json, out, run, threads);
  json.end_array().end_object();
  json.end_document();
}

// A reduction keeps two reports a column: at least 2.
std::uint64_t counter_bound(std::uint64_t counter_points) {
  return counter_points == 0 ? 0 : std::max<std::uint64_t>(counter_points, 2);
}

unsigned format_threads(unsigned asked) {
  if (asked != kMachineThreads) return asked;
  constexpr unsigned kMostThreads = 6;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(kMostThreads, cores > 1 ? cores - 1 : 0U);
}

}  // namespace

void write_trace_json_runs(std::ostream& out, const std::vector<Summary>& runs, std::uint64_t counter_points,
                           unsigned threads) {
  std::vector<const Summary*> summaries;
  summaries.reserve(runs.size());
  for (const Summary& run : runs) summaries.push_back(&run);
  write_runs(out, summaries, counter_bound(counter_points), format_threads(threads));
}

void write_trace_json(std::ostream& out, const Summary& summary, std::uint64_t counter_points, unsigned threads) {
  write_runs(out, {&summary}, counter_bound(counter_points), format_threads(threads));
}

}  // namespace zemapcs_report
