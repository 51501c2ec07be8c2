// The step tree: the In ("=>") and Out ("<=") reports of the same
// class:function are matched into steps that nest, per thread.
//
//  - A thread is one (input, process id, thread id) of the thread records
//    ("ZEMAPCS_TracesThreads=1"); without them an input is one thread. Each
//    thread has its own open steps and its own tree, headed by a thread
//    node (only for threads the records name), in the order in which the
//    threads first report.
//  - An Out report closes the most recent open step of its name in its
//    thread. When that step is not the innermost open one, the steps cross
//    (without thread records: reports from several threads): the closed
//    step and every step opened inside it that is still open are flagged
//    as crossed.
//  - A step's parent is the open step right below it when it closes, so a
//    step always lies within its parent, crossed or not.
//  - Inclusive cost: the levels at the Out report minus those at the In
//    report (working set, private usage, page faults, CPU) and the duration:
//    from the stamps when both have a fraction, else from the elapsed
//    figures (whole seconds, marked so); with thread records also the
//    thread's CPU time in microseconds. Self cost: inclusive minus the
//    children's inclusive costs; the self duration is the duration minus
//    the union of the children's spans within it, never negative (crossed
//    children overlap each other and their parent's start).
//  - Out reports without an open step of their name, and steps still open
//    at the end of their input, are listed as unmatched; a step never
//    closed still holds the steps that closed inside it, with no count of
//    its own. Neutral ("|") reports are points.
//  - What is measured while no step of a thread is open (after its first
//    report) is that thread's cost between steps.
//
// The tree that is shown aggregates repeated steps: one node per path of
// names from the top of its thread, with the count, total and largest of
// each cost. Steps are added to it as they close, so memory does not grow
// with the trace: a step's children go below the node of the path it had
// when they closed, which for a crossed step may differ from its own at
// its close.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "model/report_points.h"
#include "model/spill_file.h"
#include "model/text_bounds.h"

namespace zemapcs_report {

// The costs of a step other than its duration.
enum class Cost : std::uint8_t { WorkingSet, PrivateUsage, PageFaults, CpuSeconds };
inline constexpr std::size_t kCostCount = 4;
// The figure a cost is measured on.
Figure cost_figure(Cost cost);

struct Duration {
  bool known = false;
  std::int64_t micros = 0;
  bool whole_seconds = false;  // from figures or stamps in whole seconds
  int fraction_digits = 6;     // of the stamps it came from (3 or 6)
};

struct StepCosts {
  std::array<std::optional<std::int64_t>, kCostCount> figures{};
  Duration duration;
  // The thread's CPU time (kernel + user), from the thread records.
  std::optional<std::int64_t> thread_cpu_micros;
  const std::optional<std::int64_t>& figure(Cost c) const {
    return figures[static_cast<std::size_t>(c)];
  }
};

// Where an input's timestamps come from in the timeline export.
enum class TimelineClock : std::uint8_t { Stamps, Elapsed, Order };

// A report's time in microseconds from the first kept report of its input,
// never decreasing, on each clock the export may use: its stamps, its
// elapsed figures, report order (1 ms a report); and, for the page's
// timeline, from the stamps as they are (0 for a report without a stamp).
struct TimelineTimes {
  std::int64_t stamps = 0;
  std::int64_t elapsed = 0;
  std::int64_t order = 0;
  std::int64_t from_first_stamp = 0;
  std::int64_t on(TimelineClock clock) const {
    switch (clock) {
      case TimelineClock::Stamps: return stamps;
      case TimelineClock::Elapsed: return elapsed;
      case TimelineClock::Order: return order;
    }
    return order;
  }
};

// One matched step, as the timeline export needs it (kept only then): the
// fixed part, then its text.
struct StepFacts {
  std::uint32_t source = 0;
  std::size_t thread = 0;    // index into StepTree::threads()
  std::size_t depth = 0;     // steps of its thread open below it when it closed
  std::uint32_t name = 0;    // index into StepTree::names()
  std::uint64_t in_line = 0;
  std::uint64_t out_line = 0;
  TimelineTimes in_times;    // of its In and Out reports
  TimelineTimes out_times;
  bool crossed = false;
  StepCosts inclusive;
  StepCosts self;
};
struct StepInstance : StepFacts {
  std::string information;   // of its In report
};

// A report that was not matched, or a neutral point.
struct MarkEntry {
  std::uint32_t source = 0;
  std::uint64_t line = 0;
  std::string stamp;
  std::string mark_text;
  std::uint32_t name = 0;
  std::string information;
};

// Count, total and largest of one cost over the steps of a node.
struct CostFigure {
  std::uint64_t count = 0;  // steps where it was known
  std::int64_t total = 0;
  std::int64_t largest = 0;
  std::uint64_t self_count = 0;
  std::int64_t self_total = 0;
};

struct DurationFigure {
  CostFigure micros;
  bool whole_seconds = false;  // some of it came in whole seconds
  int fraction_digits = 6;
};

// A thread of one input, as the thread records name it (or, `known` false,
// the reports of an input without them).
struct ThreadInfo {
  std::uint32_t source = 0;
  bool known = false;
  std::uint64_t process_id = 0;
  std::uint64_t thread_id = 0;
  std::string name;  // its latest non-empty name, bounded; may be empty
  std::uint64_t first_line = 0;
};

inline constexpr std::size_t kNoThread = static_cast<std::size_t>(-1);

struct StepNode {
  std::uint32_t name = 0;
  bool between = false;  // the cost between steps, at the top of its thread
  // The head of a thread's tree (a child of the top); `thread` says which.
  bool thread_head = false;
  std::size_t thread = kNoThread;  // index into StepTree::threads(); kNoThread: none
  std::size_t depth = 0; // 0 at the top
  std::uint64_t count = 0;
  std::uint64_t crossed = 0;
  std::array<CostFigure, kCostCount> costs{};
  DurationFigure duration;
  CostFigure thread_cpu_micros;  // from the thread records
  std::vector<std::size_t> children;  // heaviest first, once finished
  bool shown = false;  // it, or a step below it, was seen (once finished)

  const CostFigure& cost(Cost c) const { return costs[static_cast<std::size_t>(c)]; }
};

// The parts of a report that the timeline export uses: the fixed part,
// then its text.
struct TimelinePointFacts {
  std::uint32_t source = 0;
  std::uint64_t line = 0;
  bool has_time = false;
  bool fractional = false;
  std::int64_t time_micros = 0;
  Mark mark = Mark::Neutral;
  std::uint32_t name = 0;
  std::size_t thread = 0;   // index into StepTree::threads()
  std::array<Level, kFigureCount> levels{};
  TimelineTimes times;
};
struct TimelinePoint : TimelinePointFacts {
  std::string information;  // bounded to kMaxKeptTextBytes
};

class StepTree {
 public:
  static constexpr std::size_t kMaxSteps = 200000;     // kept for the timeline
  static constexpr std::size_t kMaxNames = 10000;
  static constexpr std::size_t kMaxNodes = 10000;
  static constexpr std::size_t kMaxOpen = 256;        // open steps of one thread
  static constexpr std::size_t kMaxThreads = 256;     // past it, an input's others share one
  static constexpr std::size_t kMaxChildSpans = 64;   // kept apart per open step
  static constexpr std::size_t kMaxListed = 1000;     // unmatched reports, points
  static constexpr std::size_t kMaxTimelinePoints = 500000;

  StepTree();

  // Keep every report and step for the timeline export (off by default: the
  // tree alone keeps only the open steps).
  void keep_timeline(bool keep) { keep_timeline_ = keep; }

  void begin_source(std::uint32_t source);
  void add(const ReportPoint& point);
  // End of all input: steps still open are unmatched; builds the tree.
  void finish();

  struct Name {
    std::string class_name;
    std::string function_name;
  };
  const std::vector<Name>& names() const { return names_; }
  // The name of the innermost step open on the thread of `p` (a report of
  // the current input not yet added); null when none is.
  const Name* innermost_open(const ReportPoint& p) const;
  // The timeline (kept with keep_timeline only, on disk while it is read):
  // the first kMaxTimelinePoints reports in order, the steps among them (the
  // first kMaxSteps, in the order they closed), the Out reports among them
  // that closed no step, and the In reports among them of steps never
  // closed. `visit(const TimelinePoint&)` or `visit(const StepInstance&)`
  // for each, in order.
  std::uint64_t timeline_points() const { return points_kept_; }
  std::uint64_t timeline_steps() const { return steps_kept_; }
  template <typename Visit>
  void for_each_point(Visit visit) const { read_points(points_, visit); }
  template <typename Visit>
  void for_each_step(Visit visit) const;
  template <typename Visit>
  void for_each_unmatched_out(Visit visit) const { read_points(unmatched_out_points_, visit); }
  template <typename Visit>
  void for_each_unmatched_in(Visit visit) const { read_points(unmatched_in_points_, visit); }
  // The clock of an input's timestamps: its stamps when every kept report
  // of it has one, else its elapsed figures when every one has them on one
  // footing, else report order.
  TimelineClock clock_of(std::uint32_t source) const;
  // The latest TimelineTimes::from_first_stamp of the kept reports (0: none).
  std::int64_t latest_from_first_stamp() const { return latest_from_first_stamp_; }
  bool timeline_complete() const { return !timeline_overflowed_; }

  // Every thread, in the order of its first report; and whether any report
  // came with a thread record.
  const std::vector<ThreadInfo>& threads() const { return threads_; }
  bool has_thread_records() const { return has_thread_records_; }

  // The aggregated tree: node 0 is the top, whose children are the thread
  // heads in the order of their threads, then the outermost steps (and the
  // cost between steps) of reports without a thread record, heaviest first.
  const std::vector<StepNode>& nodes() const { return nodes_; }
  // Depth-first, heaviest first; `visit(node)` for every node but the top.
  template <typename Visit>
  void visit(Visit visit) const;

  std::uint64_t matched() const { return matched_; }
  std::uint64_t crossed() const { return crossed_; }
  // Steps opened while a step of the same name was open on their thread
  // (recursion, or, without thread records, several threads reporting the
  // same step), and the name of the first (an index into names()).
  std::uint64_t self_nested() const { return self_nested_; }
  std::uint32_t first_self_nested() const { return first_self_nested_; }
  std::uint64_t unmatched_in() const { return unmatched_in_; }
  std::uint64_t unmatched_out() const { return unmatched_out_; }
  std::uint64_t neutral_points() const { return neutral_; }
  // Steps left out of the timeline past kMaxSteps, and open steps given up
  // past kMaxOpen (counted as unmatched too).
  std::uint64_t steps_not_kept() const { return not_kept_; }
  std::uint64_t open_steps_given_up() const { return given_up_; }
  bool nodes_overflowed() const { return nodes_overflowed_; }
  bool names_overflowed() const { return names_overflowed_; }
  // The first kMaxListed of each.
  const std::vector<MarkEntry>& unmatched() const { return unmatched_; }
  // Neutral points by name: how many, in order of first appearance.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>>& points_by_name() const {
    return point_counts_;
  }

 private:
  // The parts of a report that costs are measured from.
  struct Figures {
    std::array<Level, kFigureCount> levels{};
    bool has_time = false;
    std::int64_t time_micros = 0;
    int fraction_digits = 0;
    bool has_thread_cpu = false;
    std::int64_t thread_cpu_micros = 0;
  };
  // Where a report stands on the clock a duration was measured on.
  struct Position {
    bool known = false;
    bool stamps = true;      // else the elapsed figures
    std::uint32_t chain = 0; // of the elapsed figures
    std::int64_t micros = 0;
  };
  struct Span {
    std::int64_t begin;
    std::int64_t end;
  };
  // The union of the spans of the steps closed inside an open step.
  struct ChildSpans {
    bool usable = true;  // every child had a span on one clock
    Position clock;      // the clock of the first (micros unused)
    std::vector<Span> spans;  // disjoint, in order
    void add(const Position& from, const Position& to);
    // The time of the union within [from, to].
    std::optional<std::int64_t> covered(const Position& from, const Position& to) const;
  };
  struct Open {
    std::uint32_t name;
    // Its path when it opened, where its children go; made when first
    // needed (kNoNode until then), so steps that never close and hold no
    // closed step cost no node.
    std::size_t node;
    Figures in;
    std::uint32_t source;
    std::uint64_t line;
    std::string stamp;
    std::string information;
    std::size_t point;  // its index among the reports, kept when below points_kept_
    TimelinePointFacts timeline;  // its report's, when kept
    bool crossed = false;
    // The sum of the inclusive costs of its children.
    StepCosts children_sum;
    std::array<bool, kCostCount> children_unknown{};
    bool children_duration_unknown = false;
    bool children_cpu_unknown = false;
    ChildSpans child_spans;
  };
  // One thread's state while its input is read.
  struct Track {
    std::size_t head = 0;  // its thread node, 0 (the top) when not known
    std::size_t between = 0;  // 0 until the first gap
    std::vector<Open> open;
    // The report before, while no step was open after it.
    bool has_previous = false;
    bool previous_outside = false;
    Figures previous;
  };
  static Position position_of(const Figures& f, bool stamps);
  static Position duration_clock(const Figures& from, const Figures& to);
  std::size_t track_of(const ReportPoint& p);
  StepCosts self_costs(const Open& s, const StepCosts& inclusive, const Figures& out) const;
  void add_to_parent(Open& parent, const Open& child, const StepCosts& inclusive,
                     const Figures& out);
  void keep_step(Open& s, std::uint32_t name, const ReportPoint& p, std::size_t point,
                 const StepCosts& inclusive, const StepCosts& self, std::size_t depth);
  void keep_point(const ReportPoint& p, std::uint32_t name, std::size_t thread, std::size_t& point);
  TimelineTimes times_of(const ReportPoint& p);
  bool kept(std::size_t point) const { return point < points_kept_; }
  static void append_point(SpillFile& file, const TimelinePointFacts& facts, std::string_view information);
  template <typename Visit>
  static void read_points(const SpillFile& file, Visit& visit);
  static Figures figures_of(const ReportPoint& p);
  static StepCosts costs_between(const Figures& from, const Figures& to);
  std::uint32_t intern(std::string_view class_name, std::string_view function_name);
  void open_step(Track& track, const ReportPoint& p, std::uint32_t name, std::size_t point);
  void close_step(Track& track, const ReportPoint& p, std::uint32_t name, std::size_t point);
  std::size_t thread_of(const Track& track) const {
    return static_cast<std::size_t>(&track - tracks_.data());
  }
  void end_source();
  void list(const ReportPoint& p, std::uint32_t name);
  void list_open(const Open& open);
  std::size_t node(std::size_t parent, std::uint32_t name);
  // The node of open_[i] (0, the top, for none), made along the way.
  std::size_t open_node(Track& track, std::size_t i);
  static constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);
  void add_to_node(std::size_t node, const StepCosts& inclusive, const StepCosts& self, bool crossed);
  void add_between(Track& track, const Figures& from, const Figures& to);
  void build_tree();

  bool keep_timeline_ = false;
  bool timeline_overflowed_ = false;
  std::uint32_t source_ = 0;
  std::vector<Name> names_;
  std::unordered_map<std::string, std::uint32_t> name_index_;
  bool names_overflowed_ = false;
  std::string key_;

  SpillFile steps_;
  std::uint64_t steps_kept_ = 0;
  std::vector<ThreadInfo> threads_;
  std::vector<Track> tracks_;  // one per thread
  std::map<std::tuple<std::uint32_t, bool, std::uint64_t, std::uint64_t>, std::size_t> track_index_;
  std::size_t tracks_of_source_ = 0;
  bool has_thread_records_ = false;

  std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> node_index_;
  bool nodes_overflowed_ = false;
  SpillFile points_;
  std::uint64_t points_kept_ = 0;
  TimelinePoint current_;  // the report kept last
  SpillFile unmatched_out_points_;
  SpillFile unmatched_in_points_;
  // The clock of each input's reports (of its latest run of reports).
  struct ClockFit {
    bool seen = false;
    bool stamped = true;
    bool elapsed = true;
  };
  std::vector<ClockFit> clocks_;
  // The run of one input's reports the timeline is at.
  struct TimelineRun {
    std::uint32_t source = 0;
    std::uint64_t first = 0;  // index of its first report
    std::int64_t first_time_micros = 0;
    Level first_elapsed;
    TimelineTimes last;
  };
  TimelineRun run_;
  std::int64_t latest_from_first_stamp_ = 0;

  std::uint64_t self_nested_ = 0;
  std::uint32_t first_self_nested_ = 0;
  std::uint64_t matched_ = 0, crossed_ = 0, unmatched_in_ = 0, unmatched_out_ = 0, neutral_ = 0;
  std::uint64_t not_kept_ = 0;
  std::uint64_t given_up_ = 0;
  std::vector<MarkEntry> unmatched_;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> point_counts_;
  std::unordered_map<std::uint32_t, std::size_t> point_count_index_;

  std::vector<StepNode> nodes_;
};

template <typename Visit>
void StepTree::read_points(const SpillFile& file, Visit& visit) {
  static_assert(std::is_trivially_copyable_v<TimelinePointFacts>);
  SpillFile::Reader reader = file.reader();
  TimelinePoint point;
  while (reader.read(static_cast<TimelinePointFacts*>(&point), sizeof(TimelinePointFacts)) &&
         reader.read_text(point.information)) {
    visit(static_cast<const TimelinePoint&>(point));
  }
}

template <typename Visit>
void StepTree::for_each_step(Visit visit) const {
  static_assert(std::is_trivially_copyable_v<StepFacts>);
  SpillFile::Reader reader = steps_.reader();
  StepInstance step;
  while (reader.read(static_cast<StepFacts*>(&step), sizeof(StepFacts)) && reader.read_text(step.information)) {
    visit(static_cast<const StepInstance&>(step));
  }
}

template <typename Visit>
void StepTree::visit(Visit visit) const {
  if (nodes_.empty()) return;
  std::vector<std::size_t> stack(nodes_[0].children.rbegin(), nodes_[0].children.rend());
  while (!stack.empty()) {
    const StepNode& node = nodes_[stack.back()];
    stack.pop_back();
    if (!node.shown) continue;
    if (!node.thread_head) visit(node);
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
}

}  // namespace zemapcs_report
