#include "write/html_timeline.h"

#include <algorithm>
#include <vector>

#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr int kLabelWidth = 200;  // px, the thread's name
constexpr int kPlotWidth = 1000;  // px, the time axis
constexpr int kLaneHeight = 12;   // px per nesting depth
constexpr std::size_t kMaxLanes = 6;
constexpr int kRowGap = 6;

struct Bar {
  std::int64_t begin = 0;  // microseconds from its input's first report
  std::int64_t end = 0;
  std::size_t lane = 0;
  std::string tooltip;
  bool merged = false;
};

std::string num(std::int64_t v) { return std::to_string(v); }

// The time of every point from its input's first report (0 without stamps).
std::vector<std::int64_t> relative_times(const StepTree& tree) {
  const std::vector<TimelinePoint>& points = tree.points();
  std::vector<std::int64_t> times(points.size(), 0);
  std::uint32_t source = 0;
  std::int64_t start = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0 || points[i].source != source) {
      source = points[i].source;
      start = points[i].time_micros;
    }
    times[i] = points[i].has_time ? std::max<std::int64_t>(0, points[i].time_micros - start) : 0;
  }
  return times;
}

std::string tooltip_of(const StepTree& tree, const StepInstance& s) {
  const StepTree::Name& name = tree.names()[s.name];
  std::string text = name.class_name + ":" + name.function_name;
  if (!s.information.empty()) text += "\n" + s.information;
  if (s.inclusive.duration.known) text += "\n" + millis_text(s.inclusive.duration.micros) + " ms";
  if (s.inclusive.thread_cpu_micros) text += ", CPU " + millis_text(*s.inclusive.thread_cpu_micros) + " ms";
  return text;
}

// The bars of one thread, the shortest merged past the limit.
std::vector<Bar> bars_of(const StepTree& tree, std::size_t thread, const std::vector<std::int64_t>& at) {
  std::vector<Bar> bars;
  for (const StepInstance& s : tree.steps()) {
    if (s.thread != thread || s.in_point >= at.size() || s.out_point >= at.size()) continue;
    Bar bar;
    bar.begin = at[s.in_point];
    bar.end = std::max(bar.begin, at[s.out_point]);
    bar.lane = std::min(s.depth, kMaxLanes - 1);
    bar.tooltip = tooltip_of(tree, s);
    bars.push_back(std::move(bar));
  }
  if (bars.size() <= kMaxBarsPerThread) return bars;
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.end - a.begin > b.end - b.begin; });
  Bar merged;
  merged.merged = true;
  merged.begin = bars[kMaxBarsPerThread - 1].begin;
  merged.end = bars[kMaxBarsPerThread - 1].end;
  for (std::size_t i = kMaxBarsPerThread - 1; i < bars.size(); ++i) {
    merged.begin = std::min(merged.begin, bars[i].begin);
    merged.end = std::max(merged.end, bars[i].end);
  }
  merged.tooltip = "(" + std::to_string(bars.size() - (kMaxBarsPerThread - 1)) + " short steps)";
  bars.resize(kMaxBarsPerThread - 1);
  bars.push_back(std::move(merged));
  return bars;
}

void append_bar(std::string& out, const Bar& bar, std::int64_t span, int top) {
  const std::int64_t x = kLabelWidth + bar.begin * kPlotWidth / span;
  const std::int64_t w = std::max<std::int64_t>(1, (bar.end - bar.begin) * kPlotWidth / span);
  const int y = top + static_cast<int>(bar.lane) * kLaneHeight;
  out += bar.merged ? "<rect class=\"bar merged\"" : "<rect class=\"bar\"";
  out += " x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
         num(kLaneHeight - 2) + "\"><title>";
  append_html_escaped(out, bar.tooltip);
  out += "</title></rect>\n";
}

}  // namespace

void append_timeline(std::string& out, const Summary& summary) {
  const StepTree& tree = summary.step_tree();
  if (!tree.has_thread_records() || tree.steps().empty()) return;
  const std::vector<std::int64_t> at = relative_times(tree);
  std::int64_t span = 1;
  for (std::int64_t t : at) span = std::max(span, t);
  std::vector<std::vector<Bar>> rows;
  std::vector<std::size_t> threads;
  int height = 24;
  for (std::size_t t = 0; t < tree.threads().size(); ++t) {
    if (!tree.threads()[t].known) continue;
    rows.push_back(bars_of(tree, t, at));
    threads.push_back(t);
    std::size_t lanes = 1;
    for (const Bar& b : rows.back()) lanes = std::max(lanes, b.lane + 1);
    height += static_cast<int>(lanes) * kLaneHeight + kRowGap;
  }
  out += "<h2>Timeline</h2>\n<p class=\"note\">The steps of every thread on one time axis (" +
         millis_text(span) + " ms from the first report); a lane per nesting depth. Point at a "
         "bar for its step.</p>\n<svg class=\"timeline\" id=\"timeline\" width=\"" +
         num(kLabelWidth + kPlotWidth + 10) + "\" height=\"" + num(height) + "\">\n";
  int top = 4;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::size_t lanes = 1;
    for (const Bar& b : rows[r]) lanes = std::max(lanes, b.lane + 1);
    out += "<g class=\"timeline-thread\" data-thread=\"" + num(static_cast<std::int64_t>(threads[r])) +
           "\"><text class=\"thread-label\" x=\"4\" y=\"" + num(top + 10) + "\">";
    append_html_escaped(out, thread_title(tree.threads()[threads[r]], several_processes(tree)));
    out += "</text>\n";
    for (const Bar& bar : rows[r]) append_bar(out, bar, span, top);
    out += "</g>\n";
    top += static_cast<int>(lanes) * kLaneHeight + kRowGap;
  }
  out += "<line class=\"axis\" x1=\"" + num(kLabelWidth) + "\" y1=\"" + num(top) + "\" x2=\"" +
         num(kLabelWidth + kPlotWidth) + "\" y2=\"" + num(top) + "\"/>\n<text class=\"tick\" x=\"" +
         num(kLabelWidth) + "\" y=\"" + num(top + 14) + "\">0 ms</text><text class=\"tick\" x=\"" +
         num(kLabelWidth + kPlotWidth - 60) + "\" y=\"" + num(top + 14) + "\">" + millis_text(span) +
         " ms</text>\n</svg>\n";
}

}  // namespace zemapcs_report
