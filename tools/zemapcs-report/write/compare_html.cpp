/*
 * Appends the comparison to the page as one string: a note on the runs, the chart if there are
 * curves, then the table. The chart needs two passes over the runs, since no point can be placed
 * before the largest x and y of both sides are known. The table takes its cell texts from the same
 * functions as the terminal form. Labels, names and cells are escaped on their way into the
 * markup.
 */
#include "write/compare_html.h"

#include <algorithm>

#include "write/compare_cells.h"
#include "write/html_chart.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// The drawing area is 830 by 260: x from 60 to 890 and y from 10 to 270. The markup in
// append_curves has these numbers written out in the svg size and the axes, so a change here must
// be made there too.
constexpr double kWidth = 900, kHeight = 300, kLeft = 60, kBottom = 30, kTop = 10, kRight = 10;

// A point's x: seconds from its run's first sample when the series is
// timed, else the sample number.
double x_of(const Series& s, const Series::Point& p) {
  if (!s.timed()) return static_cast<double>(p.sample);
  return static_cast<double>(p.time_micros - s.first_time_micros()) / 1e6;
}

// Which line is which, at the plot's top right: the baseline dashed, the
// new runs solid.
void append_legend(std::string& out) {
  out += "<g class=\"legend\"><line class=\"series base\" x1=\"700\" y1=\"20\" x2=\"730\" y2=\"20\"/>"
         "<text class=\"tick\" x=\"736\" y=\"24\">baseline</text>"
         "<line class=\"series new\" x1=\"800\" y1=\"20\" x2=\"830\" y2=\"20\"/>"
         "<text class=\"tick\" x=\"836\" y=\"24\">new</text></g>\n";
}

void append_curves(std::string& out, const CompareCurves& curves) {
  // Starting at 1 keeps the divisions below from dividing by 0, as for a run with a single point,
  // whose x is 0 when timed.
  double x_max = 1, y_max = 1;
  bool timed = true;
  // Visits the baseline runs first and then the new ones, so the new lines are drawn over the
  // baseline's where they cross.
  auto each = [&](auto visit) {
    for (const RunCurve& c : curves.base) visit(c, "base");
    for (const RunCurve& c : curves.now) visit(c, "new");
  };
  each([&](const RunCurve& c, const char*) {
    if (c.series->points().empty()) return;
    timed = timed && c.series->timed();
    // The last point stands for the run's largest x, which relies on the points being in order of
    // time or sample.
    x_max = std::max(x_max, x_of(*c.series, c.series->points().back()));
    y_max = std::max(y_max, static_cast<double>(c.series->max_value()));
  });
  // The top of the axis is rounded up from the largest value, and the same number serves as the
  // axis label and as the divisor for y.
  const double top = static_cast<double>(nice_ceiling(static_cast<std::uint64_t>(y_max)));
  out += "<figure><figcaption>Working set, MB, against " + std::string(timed ? "seconds" : "samples") +
         " from each run's start</figcaption>\n<svg class=\"chart compare-chart\" width=\"900\" height=\"300\" "
         "viewBox=\"0 0 900 300\" role=\"img\">\n";
  out += "<line class=\"axis\" x1=\"60\" y1=\"270\" x2=\"890\" y2=\"270\"/><line class=\"axis\" x1=\"60\" "
         "y1=\"10\" x2=\"60\" y2=\"270\"/>\n<text x=\"55\" y=\"15\" text-anchor=\"end\">" +
         svg_coordinate(top) + "</text><text x=\"55\" y=\"270\" text-anchor=\"end\">0</text><text x=\"890\" y=\"290\" "
         "text-anchor=\"end\">" + svg_coordinate(x_max) + "</text>\n";
  append_legend(out);
  // A run without points still gets its polyline, with an empty list, so the count of polylines
  // matches the count of runs.
  each([&](const RunCurve& c, const char* side) {
    out += "<polyline class=\"series ";
    out += side;
    out += "\" data-run=\"";
    append_html_escaped(out, c.label);
    out += "\" points=\"";
    for (const Series::Point& p : c.series->points()) {
      const double x = kLeft + x_of(*c.series, p) / x_max * (kWidth - kLeft - kRight);
      // SVG counts y downwards, hence the 1 minus: a value equal to top lands at 10, half of it at
      // 140, and 0 on the axis at 270.
      const double y = kTop + (1 - static_cast<double>(p.value) / top) * (kHeight - kTop - kBottom);
      out += svg_coordinate(x) + "," + svg_coordinate(y) + " ";
    }
    out += "\"><title>";
    append_html_escaped(out, std::string(side) + ": " + c.label);
    out += "</title></polyline>\n";
  });
  out += "</svg></figure>\n";
}

void append_row(std::string& out, const char* cls, const std::string& name, const std::string& measure,
                const FigureChange& f, bool micros) {
  out += "<tr class=\"";
  out += cls;
  out += "\"><td class=\"step\">";
  append_html_escaped(out, name);
  out += "</td><td>";
  append_html_escaped(out, measure);
  // The four cells must keep the order of the Base, New, Change and % titles in append_table.
  for (const std::string& cell : {spread_text(f.base, micros), spread_text(f.now, micros), change_text(f, micros),
                                  percent_text(f)}) {
    out += "</td><td class=\"num\">";
    append_html_escaped(out, cell);
  }
  out += "</td></tr>\n";
}

void append_table(std::string& out, const Comparison& c) {
  out += "<table id=\"compare-table\"><thead><tr><th>Step</th><th>Figure</th><th>Base</th><th>New</th>"
         "<th>Change</th><th>%</th></tr></thead><tbody>\n";
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    append_row(out, "peak", "(peak)", std::string(peak_title(static_cast<PeakMeasure>(p))), c.peaks[p], false);
  }
  for (const StepChange& s : c.steps) {
    std::string name = step_display_name(s.thread, s.path);
    if (s.status != StepStatus::Matched) name += " (" + status_text(s.status) + ")";
    for (std::size_t m = 0; m < kMeasureCount; ++m) {
      const FigureChange& f = s.figures[m];
      if (f.base.n == 0 && f.now.n == 0) continue;
      // Drops figures that stayed the same. One whose change is not known passes this test and
      // shows "-" as its change.
      if (f.known() && f.change() == 0) continue;
      const auto measure = static_cast<Measure>(m);
      append_row(out, "change", name, shown_title(measure), f, measure_in_micros(measure));
    }
  }
  out += "</tbody></table>\n";
}

}  // namespace

void append_comparison_section(std::string& out, const Comparison& c, const CompareCurves& curves) {
  out += "<section id=\"comparison\">\n<h2>Comparison</h2>\n<p class=\"note\">";
  append_html_escaped(out, std::to_string(c.base_runs) + " baseline and " + std::to_string(c.new_runs) +
                               " new runs. " +
                               (c.noise_estimate ? "Medians with [lowest-highest]; ~ marks noise (Mann-Whitney U, p > 0.05)."
                                                 : "No noise estimate: fewer than 4 runs a side."));
  out += "</p>\n";
  if (!curves.base.empty() || !curves.now.empty()) append_curves(out, curves);
  append_table(out, c);
  out += "</section>\n";
}

}  // namespace zemapcs_report
