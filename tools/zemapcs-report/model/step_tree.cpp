/*
 * Turns a stream of In, Out and neutral reports into per-thread stacks of open steps and one
 * aggregated tree of step costs. Each report given to add gets an interned name and a track,
 * charges the gap since the track's previous report if no step was open, is spilled for the
 * timeline when wanted, and then opens or closes a step. A closing step adds its inclusive and
 * self costs to a node and passes the inclusive part to the parent still open. Names, tracks and
 * nodes refer to each other by index because their vectors grow during reading. begin_source goes
 * before the reports of an input, and finish comes last.
 */
#include "model/step_tree.h"

#include <algorithm>
#include <limits>

#include "read/layout.h"
#include "model/saturating.h"
#include "model/text_bounds.h"

namespace zemapcs_report {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t seconds_to_micros(std::int64_t seconds) {
  // The limits are tested by division before multiplying, since signed overflow is undefined;
  // values out of range stick at the nearest limit.
  if (seconds > kMax / kMicrosPerSecond) return kMax;
  if (seconds < kMin / kMicrosPerSecond) return kMin;
  return seconds * kMicrosPerSecond;
}

void add_figure(CostFigure& f, std::int64_t value) {
  // The first value is taken as it is: against the initial 0, a node whose only change is -5 would
  // otherwise report 0 as its largest.
  f.largest = f.count == 0 ? value : std::max(f.largest, value);
  f.total = saturating_add(f.total, value);
  ++f.count;
}

void add_self(CostFigure& f, std::int64_t value) {
  f.self_total = saturating_add(f.self_total, value);
  ++f.self_count;
}

void add_duration(DurationFigure& f, const Duration& d) {
  if (!d.known) return;
  add_figure(f.micros, d.micros);
  f.whole_seconds = f.whole_seconds || d.whole_seconds;
  // The coarsest stamp decides: 6 and then 3 digits leave 3. Durations not taken from fractional
  // stamps carry the default 6 and so change nothing.
  f.fraction_digits = std::min(f.fraction_digits, d.fraction_digits);
}

// Heaviest first: inclusive working set, private usage, CPU, duration, then
// page faults; ties keep the order of first appearance.
bool heavier(const StepNode& a, const StepNode& b) {
  // Equal totals fall through to the next cost. Nodes equal in all of them compare false both
  // ways, which lets the stable sorts in build_tree keep their order.
  for (Cost c : {Cost::WorkingSet, Cost::PrivateUsage, Cost::CpuSeconds}) {
    if (a.cost(c).total != b.cost(c).total) return a.cost(c).total > b.cost(c).total;
  }
  if (a.duration.micros.total != b.duration.micros.total) {
    return a.duration.micros.total > b.duration.micros.total;
  }
  return a.cost(Cost::PageFaults).total > b.cost(Cost::PageFaults).total;
}

}  // namespace

Figure cost_figure(Cost cost) {
  switch (cost) {
    case Cost::WorkingSet: return Figure::WorkingSet;
    case Cost::PrivateUsage: return Figure::PrivateUsage;
    case Cost::PageFaults: return Figure::PageFaults;
    case Cost::CpuSeconds: return Figure::CpuSeconds;
  }
  // Reached only by a value outside the enumeration; the switch covers each named cost.
  return Figure::WorkingSet;
}

StepTree::Figures StepTree::figures_of(const ReportPoint& p) {
  Figures f;
  f.levels = p.levels;
  f.has_time = p.has_time;
  f.time_micros = p.time_micros;
  f.fraction_digits = p.fraction_digits;
  f.has_thread_cpu = p.thread.known;
  f.thread_cpu_micros = p.thread.thread_cpu_micros;
  return f;
}

// Puts a report on one of the two clocks. Stamp positions leave chain at 0, so comparing chains
// matters only between elapsed positions. The value may be meaningless when known is false, so
// callers test that first.
StepTree::Position StepTree::position_of(const Figures& f, bool stamps) {
  Position at;
  at.stamps = stamps;
  if (stamps) {
    at.known = f.has_time;
    at.micros = f.time_micros;
    return at;
  }
  const Level& elapsed = f.levels[static_cast<std::size_t>(Figure::ElapsedSeconds)];
  at.known = elapsed.known;
  at.chain = elapsed.chain;
  at.micros = seconds_to_micros(elapsed.value);
  return at;
}

// The clock costs_between takes the duration from (micros unused).
StepTree::Position StepTree::duration_clock(const Figures& from, const Figures& to) {
  const std::size_t elapsed = static_cast<std::size_t>(Figure::ElapsedSeconds);
  Position clock;
  const bool both_stamped = from.has_time && to.has_time;
  const bool fine_stamps = both_stamped && from.fraction_digits > 0 && to.fraction_digits > 0;
  // The order of choice has to match costs_between: fractional stamps, then elapsed figures, then
  // stamps in whole seconds. If the two drift apart, spans are cut on another clock than the one
  // the duration came from.
  if (!fine_stamps && level_difference(from.levels[elapsed], to.levels[elapsed])) {
    clock.known = true;
    clock.stamps = false;
    clock.chain = to.levels[elapsed].chain;
  } else if (both_stamped) {
    // Position starts with stamps set and chain 0, so only known needs setting for the stamp
    // clock.
    clock.known = true;
  }
  return clock;
}

void StepTree::ChildSpans::add(const Position& from, const Position& to) {
  if (!usable) return;
  // The first span fixes the clock for the rest; spans on different clocks or elapsed chains have
  // no common zero and cannot be merged.
  const bool same_clock = spans.empty() || (clock.stamps == from.stamps && clock.chain == from.chain);
  if (!from.known || !to.known || !same_clock || from.stamps != to.stamps || from.chain != to.chain) {
    // One span that does not fit spoils the set for good, since a union lacking a child would
    // overstate the self duration.
    usable = false;
    return;
  }
  clock = from;
  // A span ends no earlier than those closed before it: it takes in every
  // span at its end that it reaches.
  Span span{from.micros, std::max(from.micros, to.micros)};
  // Overlapping and touching spans merge from the back. With [0,10] and [20,30] stored, adding
  // [25,40] pops the second and leaves [0,10] and [20,40]; adding [8,40] instead pops both and
  // leaves [0,40]. The list stays disjoint and in order.
  while (!spans.empty() && spans.back().end >= span.begin) {
    span.begin = std::min(span.begin, spans.back().begin);
    span.end = std::max(span.end, spans.back().end);
    spans.pop_back();
  }
  spans.push_back(span);
  if (spans.size() > kMaxChildSpans) {
    // Bounded: the two oldest become one, the gap between them counted as
    // covered (the self duration can only come out smaller).
    spans[1].begin = spans[0].begin;
    // For example [0,1] and [5,6] become [0,6], which brings the list back to kMaxChildSpans
    // entries.
    spans.erase(spans.begin());
  }
}

std::optional<std::int64_t> StepTree::ChildSpans::covered(const Position& from,
                                                          const Position& to) const {
  // Answered before the clock is compared, because the clock is set only along with the first
  // span.
  if (spans.empty()) return 0;
  if (!usable || !from.known || !to.known || clock.stamps != from.stamps || clock.chain != from.chain) {
    return std::nullopt;
  }
  std::int64_t total = 0;
  for (const Span& span : spans) {
    // A crossed child may have begun before its parent, so each span is cut to the parent's range:
    // for a parent at [10,30], a child at [5,15] covers 5, not 10.
    const std::int64_t begin = std::max(span.begin, from.micros);
    const std::int64_t end = std::min(span.end, to.micros);
    if (end > begin) total = saturating_add(total, saturating_sub(end, begin));
  }
  return total;
}

StepCosts StepTree::costs_between(const Figures& from, const Figures& to) {
  StepCosts costs;
  for (std::size_t c = 0; c < kCostCount; ++c) {
    const std::size_t f = static_cast<std::size_t>(cost_figure(static_cast<Cost>(c)));
    // A figure without a usable difference stays empty rather than 0, so that later sums can tell
    // unknown from unchanged.
    costs.figures[c] = level_difference(from.levels[f], to.levels[f]);
  }
  Duration& d = costs.duration;
  const std::size_t elapsed = static_cast<std::size_t>(Figure::ElapsedSeconds);
  // Stamps with a fraction at both ends are preferred, then elapsed figures, then stamps in whole
  // seconds. duration_clock repeats this order and must change together with it.
  if (from.has_time && to.has_time && from.fraction_digits > 0 && to.fraction_digits > 0) {
    d.known = true;
    d.micros = saturating_sub(to.time_micros, from.time_micros);
    d.fraction_digits = std::min(from.fraction_digits, to.fraction_digits);
  } else if (auto seconds = level_difference(from.levels[elapsed], to.levels[elapsed])) {
    d.known = true;
    d.micros = seconds_to_micros(*seconds);
    d.whole_seconds = true;
  } else if (from.has_time && to.has_time) {
    d.known = true;
    d.micros = saturating_sub(to.time_micros, from.time_micros);
    d.whole_seconds = true;
  }
  if (from.has_thread_cpu && to.has_thread_cpu) {
    costs.thread_cpu_micros = saturating_sub(to.thread_cpu_micros, from.thread_cpu_micros);
  }
  return costs;
}

// Returns a stable index for a class and function pair, adding it on first sight. The key is built
// in the member key_, so its buffer is reused from one report to the next.
std::uint32_t StepTree::intern(std::string_view class_name, std::string_view function_name) {
  // The key: the kept names, and when either was cut, a hash of the whole
  // names, so names cut to the same text stay apart.
  key_.assign(utf8_prefix(class_name, kMaxKeptTextBytes));
  // The separator keeps the pairs "ab", "c" and "a", "bc" from sharing a key.
  key_ += '\x1f';
  key_ += utf8_prefix(function_name, kMaxKeptTextBytes);
  if (class_name.size() > kMaxKeptTextBytes || function_name.size() > kMaxKeptTextBytes) {
    key_ += '\x1f';
    key_ += std::to_string(text_hash(function_name, text_hash("\x1f", text_hash(class_name))));
  }
  auto found = name_index_.find(key_);
  if (found != name_index_.end()) return found->second;
  if (names_.size() >= kMaxNames) {
    // Past the limit, new names share one.
    names_overflowed_ = true;
    key_ = "\x1f(other steps)";
    found = name_index_.find(key_);
    if (found != name_index_.end()) return found->second;
    class_name = "(other steps)";
    function_name = {};
  }
  // The shared name is itself added once when the limit is already reached, so names_ can hold
  // kMaxNames + 1 entries.
  const auto index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(Name{bounded_text(class_name), bounded_text(function_name)});
  name_index_.emplace(key_, index);
  return index;
}

// Node 0, the top, exists from the start. Tracks without a thread record use it as their head, and
// index 0 can stand for "none yet" in Track::between.
StepTree::StepTree() { nodes_.emplace_back(); }

void StepTree::begin_source(std::uint32_t source) {
  // Steps left open by the previous input are listed before source_ changes, so that no step spans
  // two inputs.
  end_source();
  source_ = source;
  tracks_of_source_ = 0;
}

// Finds the track the way track_of would, but creates nothing. The result points into names_, so
// the next add may invalidate it.
const StepTree::Name* StepTree::innermost_open(const ReportPoint& p) const {
  auto found = track_index_.find(std::make_tuple(source_, p.thread.known, p.thread.process_id, p.thread.thread_id));
  if (found == track_index_.end() && p.thread.known) {
    // Past the thread limit, its reports went to the input's unnamed track.
    found = track_index_.find(std::make_tuple(source_, false, std::uint64_t{0}, std::uint64_t{0}));
  }
  if (found == track_index_.end()) return nullptr;
  const std::vector<Open>& open = tracks_[found->second].open;
  return open.empty() ? nullptr : &names_[open.back().name];
}

std::size_t StepTree::track_of(const ReportPoint& p) {
  const bool known = p.thread.known;
  if (known) has_thread_records_ = true;
  // The source is part of the key: equal process and thread ids in two inputs are different
  // threads.
  auto key = std::make_tuple(source_, known, p.thread.process_id, p.thread.thread_id);
  auto found = track_index_.find(key);
  if (found == track_index_.end() && known && tracks_of_source_ >= kMaxThreads) {
    // Past the limit, the input's further threads share its unnamed one.
    key = std::make_tuple(source_, false, std::uint64_t{0}, std::uint64_t{0});
    found = track_index_.find(key);
  }
  std::size_t index = 0;
  if (found != track_index_.end()) {
    index = found->second;
  } else {
    // threads_ and tracks_ grow together, so one index serves both, and thread heads store it too.
    index = tracks_.size();
    ThreadInfo info;
    info.source = source_;
    info.known = std::get<1>(key);
    info.process_id = std::get<2>(key);
    info.thread_id = std::get<3>(key);
    info.first_line = p.line;
    threads_.push_back(std::move(info));
    Track track;
    // Only a thread named by the records gets a head node and counts towards kMaxThreads; the
    // unnamed track hangs its steps directly below the top.
    if (threads_.back().known) {
      ++tracks_of_source_;
      track.head = nodes_.size();
      StepNode head;
      head.thread_head = true;
      head.thread = index;
      nodes_.push_back(head);
      nodes_[0].children.push_back(track.head);
    }
    tracks_.push_back(std::move(track));
    track_index_.emplace(key, index);
  }
  ThreadInfo& info = threads_[index];
  // The latest non-empty name wins. The known test keeps the shared track from taking the name of
  // a thread that was moved onto it.
  if (info.known && !p.thread.name.empty() && p.thread.name != info.name) {
    info.name = bounded_text(p.thread.name);
  }
  return index;
}

void StepTree::list(const ReportPoint& p, std::uint32_t name) {
  // Only the list is bounded; close_step has already counted the report, so the totals stay exact
  // past kMaxListed.
  if (unmatched_.size() >= kMaxListed) return;
  MarkEntry e;
  e.source = p.source;
  e.line = p.line;
  e.stamp = p.stamp;
  e.mark_text = p.mark_text;
  e.name = name;
  e.information = bounded_text(p.information);
  unmatched_.push_back(std::move(e));
}

void StepTree::list_open(const Open& open) {
  ++unmatched_in_;
  // The count and the timeline entry come before the list limit, so a long trace loses only list
  // entries.
  if (kept(open.point)) append_point(unmatched_in_points_, open.timeline, open.information);
  if (unmatched_.size() >= kMaxListed) return;
  MarkEntry e;
  e.source = open.source;
  e.line = open.line;
  e.stamp = open.stamp;
  e.mark_text = std::string(mark_text(Mark::In));
  e.name = open.name;
  e.information = open.information;
  unmatched_.push_back(std::move(e));
}

// Finds or makes the node for a name below a parent; the pair is the key, so repeated steps on the
// same path share a node.
std::size_t StepTree::node(std::size_t parent, std::uint32_t name) {
  auto key = std::make_pair(parent, name);
  auto found = node_index_.find(key);
  if (found != node_index_.end()) return found->second;
  // The limit is a soft one: thread heads, between nodes and one shared node per thread are still
  // added beyond it.
  if (nodes_.size() >= kMaxNodes) {
    // Past the limit, new paths share one node at the top of their thread.
    nodes_overflowed_ = true;
    const std::size_t thread = nodes_[parent].thread;
    parent = thread == kNoThread ? 0 : tracks_[thread].head;
    key = std::make_pair(parent, intern("(other steps)", {}));
    found = node_index_.find(key);
    if (found != node_index_.end()) return found->second;
  }
  const std::size_t index = nodes_.size();
  StepNode n;
  n.name = key.second;
  n.thread = nodes_[parent].thread;
  // The top and the thread heads do not count as levels: in head > A > B, A has depth 0 and B
  // depth 1.
  n.depth = parent == 0 || nodes_[parent].thread_head ? 0 : nodes_[parent].depth + 1;
  nodes_.push_back(n);
  // A child always gets a higher index than its parent, which the backward pass in build_tree
  // relies on.
  nodes_[parent].children.push_back(index);
  node_index_.emplace(key, index);
  return index;
}

std::size_t StepTree::open_node(Track& track, std::size_t i) {
  std::vector<Open>& open = track.open;
  if (open[i].node != kNoNode) return open[i].node;
  // Down to the nearest open step that has its node, then up again.
  std::size_t first = i;
  while (first > 0 && open[first - 1].node == kNoNode) --first;
  std::size_t below = first == 0 ? track.head : open[first - 1].node;
  // With A, B and C open and only A having a node, asking for C starts at B: B's node is made
  // below A's, then C's below B's.
  for (std::size_t k = first; k <= i; ++k) {
    open[k].node = node(below, open[k].name);
    below = open[k].node;
  }
  return open[i].node;
}

// Inclusive and self figures are counted apart, because a step can know its own cost while a
// child's is unknown. Such a step raises count but not self_count.
void StepTree::add_to_node(std::size_t index, const StepCosts& inclusive, const StepCosts& self,
                           bool crossed) {
  StepNode& n = nodes_[index];
  ++n.count;
  if (crossed) ++n.crossed;
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (inclusive.figures[c]) add_figure(n.costs[c], *inclusive.figures[c]);
    if (self.figures[c]) add_self(n.costs[c], *self.figures[c]);
  }
  add_duration(n.duration, inclusive.duration);
  if (self.duration.known) add_self(n.duration.micros, self.duration.micros);
  if (inclusive.thread_cpu_micros) add_figure(n.thread_cpu_micros, *inclusive.thread_cpu_micros);
  if (self.thread_cpu_micros) add_self(n.thread_cpu_micros, *self.thread_cpu_micros);
}

void StepTree::add_between(Track& track, const Figures& from, const Figures& to) {
  StepCosts gap = costs_between(from, to);
  bool any = gap.duration.known;
  for (const auto& figure : gap.figures) any = any || figure.has_value();
  // A gap with neither a duration nor a figure adds nothing; thread CPU time alone does not make a
  // node.
  if (!any) return;
  if (track.between == 0) {
    track.between = nodes_.size();
    StepNode n;
    // The node is left out of node_index_, so no named step can be merged into it.
    n.between = true;
    n.thread = nodes_[track.head].thread;
    nodes_.push_back(n);
    nodes_[track.head].children.push_back(track.between);
  }
  // Nothing nests inside a gap, so its self cost equals its inclusive cost.
  add_to_node(track.between, gap, gap, false);
}

void StepTree::open_step(Track& track, const ReportPoint& p, std::uint32_t name,
                         std::size_t point) {
  std::vector<Open>& opened = track.open;
  if (opened.size() >= kMaxOpen) {
    // The oldest open step will not close in any useful way.
    list_open(opened.front());
    ++given_up_;
    opened.erase(opened.begin());
  }
  if (std::any_of(opened.begin(), opened.end(), [&](const Open& o) { return o.name == name; })) {
    // The post-increment makes the name stick only at the first case.
    if (self_nested_++ == 0) first_self_nested_ = name;
  }
  Open open;
  open.name = name;
  // The node waits until this step or one inside it closes; a step that never closes and holds
  // nothing adds none to the tree.
  open.node = kNoNode;
  open.in = figures_of(p);
  open.source = p.source;
  open.line = p.line;
  open.stamp = p.stamp;
  open.information = bounded_text(p.information);
  open.point = point;
  // kept is true only when keep_point has just stored this very report, so current_ describes it.
  // The fixed part alone is copied; the text is in open.information.
  if (kept(point)) open.timeline = static_cast<const TimelinePointFacts&>(current_);
  opened.push_back(std::move(open));
}

StepCosts StepTree::self_costs(const Open& s, const StepCosts& inclusive, const Figures& out) const {
  StepCosts self;
  for (std::size_t c = 0; c < kCostCount; ++c) {
    // One child with an unknown figure makes the parent's self figure unknown, since the sum would
    // be too small.
    if (inclusive.figures[c] && !s.children_unknown[c]) {
      const std::int64_t children = s.children_sum.figures[c] ? *s.children_sum.figures[c] : 0;
      // This may go below zero, and rightly so: a step that grew by 10 while its child grew by 30
      // gave back 20 itself.
      self.figures[c] = saturating_sub(*inclusive.figures[c], children);
    }
  }
  if (inclusive.duration.known && !s.children_duration_unknown) {
    self.duration = inclusive.duration;
    self.duration.whole_seconds = inclusive.duration.whole_seconds || s.children_sum.duration.whole_seconds;
    // The children's spans are measured against the clock of this step's own duration, so both
    // numbers share one time base.
    const Position clock = duration_clock(s.in, out);
    std::optional<std::int64_t> covered = s.child_spans.covered(
        position_of(s.in, clock.stamps), position_of(out, clock.stamps));
    // Children on another clock than their parent: their durations.
    const std::int64_t children = covered ? *covered : s.children_sum.duration.micros;
    // Summed child durations can exceed the parent's when children overlap: 10 less 12 gives 0.
    self.duration.micros = std::max<std::int64_t>(0, saturating_sub(inclusive.duration.micros, children));
  }
  if (inclusive.thread_cpu_micros && !s.children_cpu_unknown) {
    self.thread_cpu_micros = saturating_sub(*inclusive.thread_cpu_micros,
                                            s.children_sum.thread_cpu_micros.value_or(0));
  }
  return self;
}

void StepTree::add_to_parent(Open& parent, const Open& child, const StepCosts& inclusive,
                             const Figures& out) {
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (!inclusive.figures[c]) {
      // The flag outlives later children with known figures; self_costs looks at it before using
      // the sum.
      parent.children_unknown[c] = true;
      continue;
    }
    parent.children_sum.figures[c] =
        saturating_add(parent.children_sum.figures[c].value_or(0), *inclusive.figures[c]);
  }
  if (!inclusive.duration.known) {
    parent.children_duration_unknown = true;
  } else {
    Duration& sum = parent.children_sum.duration;
    sum.known = true;
    sum.micros = saturating_add(sum.micros, inclusive.duration.micros);
    sum.whole_seconds = sum.whole_seconds || inclusive.duration.whole_seconds;
    // The clock is that of the child's own duration. Whether it suits the parent shows only when
    // the parent closes and covered compares them.
    const Position clock = duration_clock(child.in, out);
    parent.child_spans.add(position_of(child.in, clock.stamps), position_of(out, clock.stamps));
  }
  if (!inclusive.thread_cpu_micros) {
    parent.children_cpu_unknown = true;
  } else {
    parent.children_sum.thread_cpu_micros =
        saturating_add(parent.children_sum.thread_cpu_micros.value_or(0), *inclusive.thread_cpu_micros);
  }
}

void StepTree::keep_step(Open& s, std::uint32_t name, const ReportPoint& p, std::size_t point,
                         const StepCosts& inclusive, const StepCosts& self, std::size_t depth) {
  if (!keep_timeline_) return;
  // A step is stored only when both its In and its Out report are in the timeline; otherwise it is
  // just counted, and the tree still includes it.
  if (steps_kept_ >= kMaxSteps || !kept(s.point) || !kept(point)) {
    ++not_kept_;
    return;
  }
  StepFacts step;
  step.source = s.source;
  // current_ is the Out report here, as kept(point) has just shown.
  step.thread = current_.thread;
  step.depth = depth;
  step.name = name;
  step.in_line = s.line;
  step.out_line = p.line;
  step.in_times = s.timeline.times;
  step.out_times = current_.times;
  step.crossed = s.crossed;
  step.inclusive = inclusive;
  step.self = self;
  // The raw struct is followed by its text, and for_each_step reads them back in this order.
  // StepFacts must stay trivially copyable.
  steps_.append(&step, sizeof step);
  steps_.append_text(s.information);
  ++steps_kept_;
}

void StepTree::close_step(Track& track, const ReportPoint& p, std::uint32_t name,
                          std::size_t point) {
  std::vector<Open>& open = track.open;
  // The most recent open step of this name.
  std::size_t at = open.size();
  while (at > 0 && open[at - 1].name != name) --at;
  // From here on at is one past the match, so 0 means that no open step has this name; the open
  // steps are then left as they are.
  if (at == 0) {
    ++unmatched_out_;
    list(p, name);
    if (kept(point)) append_point(unmatched_out_points_, current_, current_.information);
    return;
  }
  if (at != open.size()) {
    // Steps opened inside it are still open: they cross it.
    open[at - 1].crossed = true;
    for (std::size_t i = at; i < open.size(); ++i) open[i].crossed = true;
  }
  Open s = std::move(open[at - 1]);
  // With A, B and C open, an Out for B gives at = 2. Once B is erased, A is the parent at index 0,
  // the depth is 1, and C now sits directly above A and will charge its cost there.
  open.erase(open.begin() + static_cast<std::ptrdiff_t>(at - 1));

  const Figures out = figures_of(p);
  const StepCosts inclusive = costs_between(s.in, out);
  const StepCosts self = self_costs(s, inclusive, out);
  ++matched_;
  if (s.crossed) ++crossed_;

  // Its parent: the open step right below it now. A step that already has
  // its node (a child closed inside it) keeps it, though a step below it
  // closed first: its row is the one that holds its children.
  Open* parent = at >= 2 ? &open[at - 2] : nullptr;
  // open_node may add nodes but never changes the size of open, so the parent pointer stays valid
  // for add_to_parent.
  const std::size_t own_node =
      s.node != kNoNode ? s.node : node(parent ? open_node(track, at - 2) : track.head, name);
  add_to_node(own_node, inclusive, self, s.crossed);
  if (parent) add_to_parent(*parent, s, inclusive, out);
  keep_step(s, name, p, point, inclusive, self, at - 1);
}

// read_points expects the same sequence of fixed part, then text.
void StepTree::append_point(SpillFile& file, const TimelinePointFacts& facts, std::string_view information) {
  file.append(&facts, sizeof facts);
  file.append_text(information);
}

TimelineTimes StepTree::times_of(const ReportPoint& p) {
  const Level& elapsed = p.levels[static_cast<std::size_t>(Figure::ElapsedSeconds)];
  // A change of input starts a new run with its own zero point and a fresh clock fit, so each
  // input's times begin at 0.
  if (points_kept_ == 0 || p.source != run_.source) {
    run_ = TimelineRun{};
    run_.source = p.source;
    run_.first = points_kept_;
    run_.first_time_micros = p.time_micros;
    run_.first_elapsed = elapsed;
    if (clocks_.size() <= p.source) clocks_.resize(std::size_t{p.source} + 1);
    clocks_[p.source] = ClockFit{};
    clocks_[p.source].seen = true;
  }
  ClockFit& clock = clocks_[p.source];
  // Once false, a flag stays false for the run: a single report without a stamp rules out the
  // stamp clock for the whole input.
  clock.stamped = clock.stamped && p.has_time;
  clock.elapsed = clock.elapsed && elapsed.known && elapsed.chain == run_.first_elapsed.chain;
  // A clock set back would unnest the slices: time stands still instead.
  TimelineTimes t = run_.last;
  // Stamps at 5, 3 and 7 seconds after the first give 5, 5 and 7.
  if (clock.stamped) t.stamps = std::max(t.stamps, p.time_micros - run_.first_time_micros);
  if (clock.elapsed) {
    t.elapsed = std::max(t.elapsed, seconds_to_micros(saturating_sub(elapsed.value, run_.first_elapsed.value)));
  }
  // points_kept_ is not yet raised for this report, so the first of a run gets 0 and the third
  // 2000.
  t.order = static_cast<std::int64_t>(points_kept_ - run_.first) * 1000;
  t.from_first_stamp = p.has_time ? std::max<std::int64_t>(0, p.time_micros - run_.first_time_micros) : 0;
  latest_from_first_stamp_ = std::max(latest_from_first_stamp_, t.from_first_stamp);
  run_.last = t;
  return t;
}

// The answer is settled only after the input's last report, as any kept report may still clear a
// flag.
TimelineClock StepTree::clock_of(std::uint32_t source) const {
  if (source >= clocks_.size()) return TimelineClock::Order;
  const ClockFit& clock = clocks_[source];
  if (!clock.seen) return TimelineClock::Order;
  return clock.stamped ? TimelineClock::Stamps : clock.elapsed ? TimelineClock::Elapsed : TimelineClock::Order;
}

void StepTree::keep_point(const ReportPoint& p, std::uint32_t name, std::size_t thread, std::size_t& point) {
  point = points_kept_;
  if (!keep_timeline_) return;
  if (points_kept_ >= kMaxTimelinePoints) {
    timeline_overflowed_ = true;
    // points_kept_ never passes this value, so kept stays false for the report and for a step
    // built on it.
    point = kMaxTimelinePoints;  // none
    return;
  }
  TimelinePoint& t = current_;
  t.source = p.source;
  t.line = p.line;
  t.has_time = p.has_time;
  t.fractional = p.fractional_time();
  t.time_micros = p.time_micros;
  t.mark = p.mark;
  t.name = name;
  t.thread = thread;
  t.information = bounded_text(p.information);
  t.levels = p.levels;
  // Has to run before points_kept_ is raised, because times_of takes the report's order from it.
  t.times = times_of(p);
  append_point(points_, t, t.information);
  ++points_kept_;
}

void StepTree::add(const ReportPoint& p) {
  const std::uint32_t name = intern(p.class_name, p.function_name);
  const std::size_t thread = track_of(p);
  // Taken after track_of, which may grow tracks_; nothing later in add does, so the reference
  // holds.
  Track& track = tracks_[thread];
  const Figures figures = figures_of(p);
  // The gap ends at this report, so it is charged before the report can open a step of its own.
  if (track.has_previous && track.previous_outside) add_between(track, track.previous, figures);

  std::size_t point = 0;
  // Comes before the switch because opening and closing read current_ and test whether this point
  // was kept.
  keep_point(p, name, thread, point);
  switch (p.mark) {
    case Mark::In: open_step(track, p, name, point); break;
    case Mark::Out: close_step(track, p, name, point); break;
    case Mark::Neutral:
    case Mark::Unknown: {
      ++neutral_;
      auto found = point_count_index_.find(name);
      if (found != point_count_index_.end()) {
        ++point_counts_[found->second].second;
      } else {
        point_count_index_.emplace(name, point_counts_.size());
        point_counts_.emplace_back(name, 1);
      }
      break;
    }
  }
  track.has_previous = true;
  track.previous = figures;
  // Read after the switch: an In leaves it false, while the Out that closes the last open step
  // makes it true and starts a gap.
  track.previous_outside = track.open.empty();
}

void StepTree::end_source() {
  for (Track& track : tracks_) {
    for (const Open& open : track.open) list_open(open);
    track.open.clear();
    // Without this, a track that is used again later would charge the time between two inputs as a
    // gap.
    track.has_previous = false;
  }
}

void StepTree::finish() {
  end_source();
  build_tree();
}

void StepTree::build_tree() {
  // A node is shown when a step ended there or below it; children come
  // after their parents, so one pass from the end settles it.
  for (std::size_t i = nodes_.size(); i-- > 1;) {
    StepNode& n = nodes_[i];
    n.shown = n.count > 0;
    for (std::size_t child : n.children) n.shown = n.shown || nodes_[child].shown;
  }
  nodes_[0].shown = true;
  // At the top the thread heads come first, in the order of their threads.
  std::vector<std::size_t>& top = nodes_[0].children;
  // Stable, so the heads keep the order in which the threads first reported; only what follows
  // them is sorted by weight.
  const auto steps = std::stable_partition(top.begin(), top.end(),
                                           [&](std::size_t i) { return nodes_[i].thread_head; });
  std::stable_sort(steps, top.end(),
                   [&](std::size_t a, std::size_t b) { return heavier(nodes_[a], nodes_[b]); });
  // Only the child lists are reordered. The nodes stay where they are, so the indexes stored in
  // them remain valid.
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    std::vector<std::size_t>& children = nodes_[i].children;
    std::stable_sort(children.begin(), children.end(),
                     [&](std::size_t a, std::size_t b) { return heavier(nodes_[a], nodes_[b]); });
  }
}

}  // namespace zemapcs_report
