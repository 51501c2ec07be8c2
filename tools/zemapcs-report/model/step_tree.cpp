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
  if (seconds > kMax / kMicrosPerSecond) return kMax;
  if (seconds < kMin / kMicrosPerSecond) return kMin;
  return seconds * kMicrosPerSecond;
}

void add_figure(CostFigure& f, std::int64_t value) {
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
  f.fraction_digits = std::min(f.fraction_digits, d.fraction_digits);
}

// Heaviest first: inclusive working set, private usage, CPU, duration, then
// page faults; ties keep the order of first appearance.
bool heavier(const StepNode& a, const StepNode& b) {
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
  return Figure::WorkingSet;
}

StepTree::Figures StepTree::figures_of(const ReportPoint& p) {
  Figures f;
  f.levels = p.levels;
  f.has_time = p.has_time;
  f.time_micros = p.time_micros;
  f.fraction_digits = p.fraction_digits;
  return f;
}

StepCosts StepTree::costs_between(const Figures& from, const Figures& to) {
  StepCosts costs;
  for (std::size_t c = 0; c < kCostCount; ++c) {
    const std::size_t f = static_cast<std::size_t>(cost_figure(static_cast<Cost>(c)));
    costs.figures[c] = level_difference(from.levels[f], to.levels[f]);
  }
  Duration& d = costs.duration;
  const std::size_t elapsed = static_cast<std::size_t>(Figure::ElapsedSeconds);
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
  return costs;
}

std::uint32_t StepTree::intern(std::string_view class_name, std::string_view function_name) {
  // The key: the kept names, and when either was cut, a hash of the whole
  // names, so names cut to the same text stay apart.
  key_.assign(utf8_prefix(class_name, kMaxKeptTextBytes));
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
  const auto index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(Name{bounded_text(class_name), bounded_text(function_name)});
  name_index_.emplace(key_, index);
  return index;
}

StepTree::StepTree() { nodes_.emplace_back(); }

void StepTree::begin_source(std::uint32_t source) {
  end_source();
  source_ = source;
}

void StepTree::list(const ReportPoint& p, std::uint32_t name) {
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
  if (keep_timeline_ && open.point < points_.size()) unmatched_in_points_.push_back(open.point);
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

std::size_t StepTree::node(std::size_t parent, std::uint32_t name) {
  auto key = std::make_pair(parent, name);
  auto found = node_index_.find(key);
  if (found != node_index_.end()) return found->second;
  if (nodes_.size() >= kMaxNodes) {
    // Past the limit, new paths share one node at the top.
    nodes_overflowed_ = true;
    parent = 0;
    key = std::make_pair(parent, intern("(other steps)", {}));
    found = node_index_.find(key);
    if (found != node_index_.end()) return found->second;
  }
  const std::size_t index = nodes_.size();
  StepNode n;
  n.name = key.second;
  n.depth = parent == 0 ? 0 : nodes_[parent].depth + 1;
  nodes_.push_back(n);
  nodes_[parent].children.push_back(index);
  node_index_.emplace(key, index);
  return index;
}

std::size_t StepTree::open_node(std::size_t i) {
  if (open_[i].node != kNoNode) return open_[i].node;
  // Down to the nearest open step that has its node, then up again.
  std::size_t first = i;
  while (first > 0 && open_[first - 1].node == kNoNode) --first;
  std::size_t below = first == 0 ? 0 : open_[first - 1].node;
  for (std::size_t k = first; k <= i; ++k) {
    open_[k].node = node(below, open_[k].name);
    below = open_[k].node;
  }
  return open_[i].node;
}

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
}

void StepTree::add_between(const Figures& from, const Figures& to) {
  StepCosts gap = costs_between(from, to);
  bool any = gap.duration.known;
  for (const auto& figure : gap.figures) any = any || figure.has_value();
  if (!any) return;
  if (between_node_ == 0) {
    between_node_ = nodes_.size();
    StepNode n;
    n.between = true;
    nodes_.push_back(n);
    nodes_[0].children.push_back(between_node_);
  }
  add_to_node(between_node_, gap, gap, false);
}

void StepTree::open_step(const ReportPoint& p, std::uint32_t name, std::size_t point) {
  if (open_.size() >= kMaxOpen) {
    // The oldest open step will not close in any useful way.
    list_open(open_.front());
    ++given_up_;
    open_.erase(open_.begin());
  }
  Open open;
  open.name = name;
  open.node = kNoNode;
  open.in = figures_of(p);
  open.source = p.source;
  open.line = p.line;
  open.stamp = p.stamp;
  open.information = bounded_text(p.information);
  open.point = point;
  open_.push_back(std::move(open));
}

void StepTree::close_step(const ReportPoint& p, std::uint32_t name, std::size_t point) {
  // The most recent open step of this name.
  std::size_t at = open_.size();
  while (at > 0 && open_[at - 1].name != name) --at;
  if (at == 0) {
    ++unmatched_out_;
    list(p, name);
    if (keep_timeline_ && point < points_.size()) unmatched_out_points_.push_back(point);
    return;
  }
  if (at != open_.size()) {
    // Steps opened inside it are still open: they cross it.
    open_[at - 1].crossed = true;
    for (std::size_t i = at; i < open_.size(); ++i) open_[i].crossed = true;
  }
  Open s = std::move(open_[at - 1]);
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(at - 1));

  StepCosts inclusive = costs_between(s.in, figures_of(p));
  StepCosts self;
  for (std::size_t c = 0; c < kCostCount; ++c) {
    if (inclusive.figures[c] && !s.children_unknown[c]) {
      const std::int64_t children = s.children_sum.figures[c] ? *s.children_sum.figures[c] : 0;
      self.figures[c] = saturating_sub(*inclusive.figures[c], children);
    }
  }
  if (inclusive.duration.known && !s.children_duration_unknown) {
    self.duration = inclusive.duration;
    self.duration.micros = saturating_sub(inclusive.duration.micros, s.children_sum.duration.micros);
    self.duration.whole_seconds = inclusive.duration.whole_seconds || s.children_sum.duration.whole_seconds;
  }
  ++matched_;
  if (s.crossed) ++crossed_;

  // Its parent: the open step right below it now. A step that already has
  // its node (a child closed inside it) keeps it, though a step below it
  // closed first: its row is the one that holds its children.
  Open* parent = at >= 2 ? &open_[at - 2] : nullptr;
  const std::size_t own_node =
      s.node != kNoNode ? s.node : node(parent ? open_node(at - 2) : 0, name);
  add_to_node(own_node, inclusive, self, s.crossed);
  if (parent) {
    for (std::size_t c = 0; c < kCostCount; ++c) {
      if (!inclusive.figures[c]) {
        parent->children_unknown[c] = true;
        continue;
      }
      parent->children_sum.figures[c] =
          saturating_add(parent->children_sum.figures[c].value_or(0), *inclusive.figures[c]);
    }
    if (!inclusive.duration.known) {
      parent->children_duration_unknown = true;
    } else {
      Duration& sum = parent->children_sum.duration;
      sum.known = true;
      sum.micros = saturating_add(sum.micros, inclusive.duration.micros);
      sum.whole_seconds = sum.whole_seconds || inclusive.duration.whole_seconds;
    }
  }

  if (!keep_timeline_) return;
  if (steps_.size() >= kMaxSteps || s.point >= points_.size() || point >= points_.size()) {
    ++not_kept_;
    return;
  }
  StepInstance kept;
  kept.source = s.source;
  kept.name = name;
  kept.information = std::move(s.information);
  kept.in_line = s.line;
  kept.out_line = p.line;
  kept.in_point = s.point;
  kept.out_point = point;
  kept.crossed = s.crossed;
  kept.inclusive = inclusive;
  kept.self = self;
  steps_.push_back(std::move(kept));
}

void StepTree::add(const ReportPoint& p) {
  const std::uint32_t name = intern(p.class_name, p.function_name);
  const Figures figures = figures_of(p);
  if (has_previous_ && previous_outside_) add_between(previous_, figures);

  std::size_t point = points_.size();
  if (keep_timeline_) {
    if (points_.size() < kMaxTimelinePoints) {
      TimelinePoint t;
      t.source = p.source;
      t.line = p.line;
      t.has_time = p.has_time;
      t.fractional = p.fractional_time();
      t.time_micros = p.time_micros;
      t.mark = p.mark;
      t.name = name;
      t.information = bounded_text(p.information);
      t.levels = p.levels;
      points_.push_back(std::move(t));
    } else {
      timeline_overflowed_ = true;
      point = kMaxTimelinePoints;  // none
    }
  }
  switch (p.mark) {
    case Mark::In: open_step(p, name, point); break;
    case Mark::Out: close_step(p, name, point); break;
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
  has_previous_ = true;
  previous_ = figures;
  previous_outside_ = open_.empty();
}

void StepTree::end_source() {
  for (const Open& open : open_) list_open(open);
  open_.clear();
  has_previous_ = false;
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
  for (StepNode& n : nodes_) {
    std::stable_sort(n.children.begin(), n.children.end(),
                     [&](std::size_t a, std::size_t b) { return heavier(nodes_[a], nodes_[b]); });
  }
}

}  // namespace zemapcs_report
