#include "write/html_timeline.h"

#include <algorithm>
#include <vector>

#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// The time axis runs across the whole width, whatever the window's: bars
// are placed in thousandths of a percent of it, from 0.5% to 99.5%; each
// thread's name stands above its lanes, in px.
constexpr std::int64_t kPlotLeft = 500;     // 0.001 %
constexpr std::int64_t kPlotWidth = 99000;  // 0.001 %
constexpr std::int64_t kMinBarWidth = 100;  // 0.001 %: a short step stays a visible line
constexpr int kLabelHeight = 14;            // px, the thread's name
constexpr int kLaneHeight = 12;             // px per nesting depth
constexpr std::size_t kMaxLanes = 6;
constexpr int kRowGap = 6;

struct Bar {
  std::int64_t begin = 0;  // microseconds from its input's first report
  std::int64_t end = 0;
  std::size_t lane = 0;
  std::string tooltip;
  bool merged = false;
  std::uint64_t order = 0;  // among its thread's steps
};

// Longest first, then in the order of the steps.
bool longer(const Bar& a, const Bar& b) {
  const std::int64_t da = a.end - a.begin;
  const std::int64_t db = b.end - b.begin;
  return da != db ? da > db : a.order < b.order;
}

std::string num(std::int64_t v) { return std::to_string(v); }

// Thousandths of a percent as an SVG length: 12345 -> "12.345%".
std::string percent(std::int64_t thousandths) {
  std::string fraction = std::to_string(thousandths % 1000);
  return std::to_string(thousandths / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction + "%";
}

std::string tooltip_of(const StepTree& tree, const StepInstance& s) {
  const StepTree::Name& name = tree.names()[s.name];
  std::string text = name.class_name + ":" + name.function_name;
  if (!s.information.empty()) text += "\n" + s.information;
  if (s.inclusive.duration.known) text += "\n" + millis_text(s.inclusive.duration.micros) + " ms";
  if (s.inclusive.thread_cpu_micros) text += ", CPU " + millis_text(*s.inclusive.thread_cpu_micros) + " ms";
  return text;
}

// The bars of one thread as its steps stream in: every bar while they are
// at most kMaxBarsPerThread, in their order; past that the longest
// kMaxBarsPerThread - 1 (a heap whose top is the shortest), longest first,
// and one merged bar that spans the rest and the shortest bar kept.
class BarRow {
 public:
  void add(Bar bar) {
    bar.order = count_++;
    bars_.push_back(std::move(bar));
    if (!heap_) {
      if (bars_.size() <= kMaxBarsPerThread) return;
      heap_ = true;
      std::make_heap(bars_.begin(), bars_.end(), longer);
    } else {
      std::push_heap(bars_.begin(), bars_.end(), longer);
    }
    while (bars_.size() > kMaxBarsPerThread - 1) leave_out_shortest();
  }

  std::vector<Bar> finish() {
    if (!heap_) return std::move(bars_);
    std::sort_heap(bars_.begin(), bars_.end(), longer);
    Bar merged;
    merged.merged = true;
    merged.begin = std::min(left_out_begin_, bars_.back().begin);
    merged.end = std::max(left_out_end_, bars_.back().end);
    merged.tooltip = "(" + std::to_string(left_out_) + " short steps)";
    bars_.push_back(std::move(merged));
    return std::move(bars_);
  }

 private:
  void leave_out_shortest() {
    std::pop_heap(bars_.begin(), bars_.end(), longer);
    const Bar& shortest = bars_.back();
    left_out_begin_ = left_out_ == 0 ? shortest.begin : std::min(left_out_begin_, shortest.begin);
    left_out_end_ = left_out_ == 0 ? shortest.end : std::max(left_out_end_, shortest.end);
    ++left_out_;
    bars_.pop_back();
  }

  std::vector<Bar> bars_;
  bool heap_ = false;
  std::uint64_t count_ = 0;
  std::uint64_t left_out_ = 0;
  std::int64_t left_out_begin_ = 0;
  std::int64_t left_out_end_ = 0;
};

// The bars of every thread the thread records name, in one pass over the
// steps.
std::vector<std::vector<Bar>> bars_of(const StepTree& tree) {
  std::vector<BarRow> rows(tree.threads().size());
  tree.for_each_step([&](const StepInstance& s) {
    if (s.thread >= rows.size() || !tree.threads()[s.thread].known) return;
    Bar bar;
    bar.begin = s.in_times.from_first_stamp;
    bar.end = std::max(bar.begin, s.out_times.from_first_stamp);
    bar.lane = std::min(s.depth, kMaxLanes - 1);
    bar.tooltip = tooltip_of(tree, s);
    rows[s.thread].add(std::move(bar));
  });
  std::vector<std::vector<Bar>> bars;
  bars.reserve(rows.size());
  for (BarRow& row : rows) bars.push_back(row.finish());
  return bars;
}

void append_bar(std::string& out, const Bar& bar, std::int64_t span, int top) {
  const std::int64_t x = kPlotLeft + bar.begin * kPlotWidth / span;
  const std::int64_t w = std::max<std::int64_t>(kMinBarWidth, (bar.end - bar.begin) * kPlotWidth / span);
  const int y = top + static_cast<int>(bar.lane) * kLaneHeight;
  out += bar.merged ? "<rect class=\"bar merged\"" : "<rect class=\"bar\"";
  out += " x=\"" + percent(std::min(x, kPlotLeft + kPlotWidth - kMinBarWidth)) + "\" y=\"" + num(y) +
         "\" width=\"" + percent(w) + "\" height=\"" +
         num(kLaneHeight - 2) + "\"><title>";
  append_html_escaped(out, bar.tooltip);
  out += "</title></rect>\n";
}

}  // namespace

void append_timeline(std::string& out, const Summary& summary) {
  const StepTree& tree = summary.step_tree();
  if (!tree.has_thread_records() || tree.timeline_steps() == 0) return;
  const std::int64_t span = std::max<std::int64_t>(1, tree.latest_from_first_stamp());
  std::vector<std::vector<Bar>> bars = bars_of(tree);
  std::vector<std::vector<Bar>> rows;
  std::vector<std::size_t> threads;
  std::vector<int> lanes;
  int height = 24;
  for (std::size_t t = 0; t < tree.threads().size(); ++t) {
    if (!tree.threads()[t].known) continue;
    rows.push_back(std::move(bars[t]));
    threads.push_back(t);
    std::size_t n = 1;
    for (const Bar& b : rows.back()) n = std::max(n, b.lane + 1);
    lanes.push_back(static_cast<int>(n));
    height += kLabelHeight + lanes.back() * kLaneHeight + kRowGap;
  }
  // As wide as the page, its height in px: the bars stretch with the
  // window, the names and ticks keep their size.
  out += "<h2>Timeline</h2>\n<p class=\"note\">The steps of every thread on one time axis (" +
         millis_text(span) + " ms from the first report); a lane per nesting depth. Point at a "
         "bar for its step.</p>\n<svg class=\"timeline\" id=\"timeline\" width=\"100%\" height=\"" +
         num(height) + "\">\n";
  int top = 4;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "<g class=\"timeline-thread\" data-thread=\"" + num(static_cast<std::int64_t>(threads[r])) +
           "\"><text class=\"thread-label\" x=\"4\" y=\"" + num(top + 11) + "\">";
    append_html_escaped(out, thread_title(tree.threads()[threads[r]], several_processes(tree)));
    out += "</text>\n";
    for (const Bar& bar : rows[r]) append_bar(out, bar, span, top + kLabelHeight);
    out += "</g>\n";
    top += kLabelHeight + lanes[r] * kLaneHeight + kRowGap;
  }
  out += "<line class=\"axis\" x1=\"" + percent(kPlotLeft) + "\" y1=\"" + num(top) + "\" x2=\"" +
         percent(kPlotLeft + kPlotWidth) + "\" y2=\"" + num(top) + "\"/>\n<text class=\"tick\" x=\"" +
         percent(kPlotLeft) + "\" y=\"" + num(top + 14) + "\">0 ms</text><text class=\"tick\" x=\"" +
         percent(kPlotLeft + kPlotWidth) + "\" y=\"" + num(top + 14) + "\" text-anchor=\"end\">" +
         millis_text(span) + " ms</text>\n</svg>\n";
}

}  // namespace zemapcs_report
