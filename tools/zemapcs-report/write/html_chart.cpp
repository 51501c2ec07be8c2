/*
 * Turns one series of figures into an SVG line chart, or into a single sentence when its value
 * never changes. append_chart() makes that choice, then builds one Geometry from the series and
 * passes it to the functions for axes, reference marks, line and markers, so they share one scale.
 * These append to the same string, and since SVG paints in document order, the order of the calls
 * decides what lies on top. append_head() opens the elements that append_chart() closes.
 */
#include "write/html_chart.h"

#include <cstdio>

#include "model/step_table.h"
#include "read/clock_stamp.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr double kWidth = 560, kHeight = 230;
// Margins around the plot: the value labels need the left one, the tick labels and the caption the
// bottom one. They leave a plot of 560 - 64 - 16 = 480 by 230 - 14 - 34 = 182.
constexpr double kLeft = 64, kRight = 16, kTop = 14, kBottom = 34;
constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
constexpr std::size_t kMaxReferenceLabels = 30;
// Tied to the series' own limit for points with texts, because an ordinary marker's tooltip shows
// those texts.
constexpr std::size_t kMaxPointMarkers = Series::kMaxPointsWithTexts;

std::string num(std::uint64_t v) { return std::to_string(v); }

// Where a series' points go on the plot.
class Geometry {
 public:
  // The members are initialised in the order of their declaration, not of this list. span_ is
  // computed from timed_ and t0_, so it must stay declared after them. Without times the span is 0
  // and t0_ is not used for placing points.
  explicit Geometry(const Series& series)
      : top_(nice_ceiling(series.max_value())), samples_(series.samples()), timed_(series.timed()),
        t0_(series.first_time_micros()), span_(timed_ ? series.last_time_micros() - t0_ : 0) {}

  bool timed() const { return timed_; }
  std::uint64_t top() const { return top_; }
  std::uint64_t samples() const { return samples_; }
  std::int64_t span() const { return span_; }
  std::int64_t t0() const { return t0_; }

  // SVG's y grows downwards, so 0 lies on the bottom edge at 196 and top_ on the upper edge at 14.
  // With a top of 100 the value 25 lands at 196 - 182 * 0.25 = 150.5. The division needs a top
  // above zero, which nice_ceiling() ensures by returning at least 4.
  double y_of(std::uint64_t v) const {
    return kTop + kPlotH - kPlotH * static_cast<double>(v) / static_cast<double>(top_);
  }
  // Time on the x axis when every sample has a stamp with a fraction.
  template <typename Sample>
  double x_of(const Sample& p) const {
    // A template because both points and reference marks are placed with it; either type needs
    // time_micros and sample. Sharing it keeps a reference mark in line with the samples around
    // it.
    return timed_ ? x_of_time(static_cast<double>(p.time_micros)) : x_of_sample(static_cast<double>(p.sample));
  }

 private:
  double x_of_sample(double sample) const {
    // Samples count from 0, so the last of n sits at n - 1 on the right edge: of 5 samples, number
    // 2 falls at 64 + 480 * 2 / 4 = 304. With fewer than two the divisor would be zero or wrap
    // around, and the middle is used.
    return samples_ <= 1 ? kLeft + kPlotW / 2 : kLeft + kPlotW * sample / static_cast<double>(samples_ - 1);
  }
  double x_of_time(double micros) const {
    // Samples that all carry the same time give a span of 0; they are put in the middle instead of
    // being divided by it.
    return span_ <= 0 ? kLeft + kPlotW / 2
                      : kLeft + kPlotW * (micros - static_cast<double>(t0_)) / static_cast<double>(span_);
  }

  std::uint64_t top_;
  std::uint64_t samples_;
  bool timed_;
  std::int64_t t0_;
  std::int64_t span_;
};

// Leaves the figure and svg elements open for append_chart() to close. The id, title and unit go
// in unescaped, so they must be fixed texts without HTML special characters.
void append_head(std::string& out, const ChartSpec& chart) {
  out += "<figure><figcaption>";
  out += chart.title;
  out += " (";
  out += chart.unit;
  out += ")</figcaption>\n";
  out += "<svg class=\"chart\" id=\"chart-";
  out += chart.id;
  out += "\" data-series=\"";
  out += chart.id;
  out += "\" data-samples=\"" + num(chart.series->samples()) + "\" width=\"" + svg_coordinate(kWidth) +
         "\" height=\"" + svg_coordinate(kHeight) + "\" viewBox=\"0 0 " + svg_coordinate(kWidth) + " " +
         svg_coordinate(kHeight) + "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n";
  out += "<title>";
  out += chart.title;
  out += "</title>\n";
}

void append_value_axis(std::string& out, const Geometry& g) {
  for (int i = 0; i <= 4; ++i) {
    // Divides before it multiplies, which cannot overflow. It loses nothing when the top is a
    // multiple of 4, as nice_ceiling() arranges for ordinary values: a top of 100 gives 0, 25, 50,
    // 75 and 100.
    std::uint64_t v = g.top() / 4 * static_cast<std::uint64_t>(i);
    std::string y = svg_coordinate(g.y_of(v));
    out += "<line class=\"grid\" x1=\"" + svg_coordinate(kLeft) + "\" x2=\"" +
           svg_coordinate(kLeft + kPlotW) + "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
    out += "<text class=\"tick\" x=\"" + svg_coordinate(kLeft - 6) + "\" y=\"" + y +
           "\" dy=\"4\" text-anchor=\"end\">" + num(v) + "</text>\n";
  }
  out += "<line class=\"axis\" x1=\"" + svg_coordinate(kLeft) + "\" x2=\"" + svg_coordinate(kLeft) +
         "\" y1=\"" + svg_coordinate(kTop) + "\" y2=\"" + svg_coordinate(kTop + kPlotH) + "\"/>";
  out += "<line class=\"axis\" x1=\"" + svg_coordinate(kLeft) + "\" x2=\"" +
         svg_coordinate(kLeft + kPlotW) + "\" y1=\"" + svg_coordinate(kTop + kPlotH) + "\" y2=\"" +
         svg_coordinate(kTop + kPlotH) + "\"/>\n";
}

// Five labelled ticks: seconds from the first sample on a time axis,
// sample numbers otherwise; then the axis' caption.
void append_x_axis(std::string& out, const Geometry& g, const Series& series) {
  const std::string axis_y = svg_coordinate(kTop + kPlotH + 14);
  const std::int64_t span = g.span();
  const std::uint64_t samples = g.samples();
  for (int i = 0; i <= 4; ++i) {
    const double x = kLeft + kPlotW * i / 4;
    std::string label;
    if (g.timed()) {
      // The product is taken in double so that a long span cannot overflow the integer. A span
      // under ten seconds asks for 3 digits, since with 1 its quarter steps could come out alike.
      label = seconds_text(static_cast<std::int64_t>(static_cast<double>(span) * i / 4), span < 10 * kMicrosPerSecond ? 3 : 1);
    } else {
      // Shown counting from 1 and rounded down: 101 samples give 1, 26, 51, 76 and 101, while 10
      // give 1, 3, 5, 7 and 10. The ticks themselves stay evenly spaced.
      label = num(static_cast<std::uint64_t>(1 + (samples > 1 ? (samples - 1) * static_cast<std::uint64_t>(i) / 4 : 0)));
    }
    // The outer labels are aligned inwards so that they do not stick out past the ends of the
    // plot.
    const char* anchor = i == 0 ? "start" : i == 4 ? "end" : "middle";
    out += "<line class=\"axis\" x1=\"" + svg_coordinate(x) + "\" x2=\"" + svg_coordinate(x) + "\" y1=\"" +
           svg_coordinate(kTop + kPlotH) + "\" y2=\"" + svg_coordinate(kTop + kPlotH + 3) + "\"/>";
    out += "<text class=\"tick x-tick\" x=\"" + svg_coordinate(x) + "\" y=\"" + axis_y +
           "\" text-anchor=\"" + anchor + "\">" + label + "</text>";
  }
  std::string caption = g.timed() ? "time from the first sample, s" : "sample, in trace order";
  if (series.reduced()) {
    caption += " (" + num(series.columns()) + " columns, each its lowest and highest sample)";
  }
  out += "<text class=\"tick\" x=\"" + svg_coordinate(kLeft + kPlotW / 2) + "\" y=\"" +
         svg_coordinate(kTop + kPlotH + 28) + "\" text-anchor=\"middle\">" + caption + "</text>\n";
}

// Up to 30 reference points are drawn as full-height lines with a label; from 31 on they become
// ticks from y 14 to 20 without one. A reference whose number is not known is labelled "R?". The
// line number stays available in data-line in both forms.
void append_references(std::string& out, const Geometry& g, const Series& series) {
  const std::size_t references = series.references().size();
  for (const Series::Reference& r : series.references()) {
    std::string x = svg_coordinate(g.x_of(r));
    // Many reference points would hide the series: mark them as ticks on
    // the top edge then.
    double bottom = references <= kMaxReferenceLabels ? kTop + kPlotH : kTop + 6;
    out += "<line class=\"ref-mark\" data-line=\"" + num(r.line) + "\" x1=\"" + x + "\" x2=\"" + x +
           "\" y1=\"" + svg_coordinate(kTop) + "\" y2=\"" + svg_coordinate(bottom) + "\"/>";
    if (references <= kMaxReferenceLabels) {
      out += "<text class=\"ref-label\" x=\"" + x + "\" y=\"" + svg_coordinate(kTop + 8) +
             "\" dx=\"2\">R" + (r.known ? num(r.number) : std::string("?")) + "</text>";
    }
    out += '\n';
  }
}

// The line through the kept points (in a reduced series, each column's
// lowest and highest sample in their order).
void append_series(std::string& out, const Geometry& g, const ChartSpec& chart) {
  const auto& points = chart.series->points();
  out += "<polyline class=\"series ";
  out += chart.id;
  out += "\" data-series=\"";
  out += chart.id;
  // Counts the points drawn. In a reduced series this is not the data-samples value of the svg
  // element, which comes from samples().
  out += "\" data-points=\"" + num(static_cast<std::uint64_t>(points.size())) + "\" points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) out += ' ';
    out += svg_coordinate(g.x_of(points[i])) + "," + svg_coordinate(g.y_of(points[i].value));
  }
  out += "\"/>\n";
}

// A reduced series: every kept point a hover target, its tooltip the
// sample's own value, time (or number) and line.
void append_kept_points(std::string& out, const Geometry& g, const ChartSpec& chart) {
  // The circles are made invisible by opacity, not by "fill:none", because an element without a
  // fill would not react to the pointer. The colour comes from the group's class by inheritance,
  // and "stroke:none" on the circle stops the group's stroke from coming with it.
  out += "<style>svg .kept circle{fill-opacity:0;stroke:none}svg .kept circle:hover{fill-opacity:1}</style>"
         "<g class=\"kept ";
  out += chart.id;
  out += "\">\n";
  for (const Series::Point& p : chart.series->points()) {
    out += "<circle cx=\"" + svg_coordinate(g.x_of(p)) + "\" cy=\"" + svg_coordinate(g.y_of(p.value)) +
           "\" r=\"3\"><title>" + num(p.value) + " " + chart.unit;
    if (g.timed()) {
      // Relative to the first sample, like the labels of the time axis. The other branch adds 1
      // for the same reason, to agree with the sample numbers there.
      out += " at " + seconds_text(p.time_micros - g.t0(), 6) + " s";
    } else {
      out += ", sample " + num(p.sample + 1);
    }
    out += ", line " + num(p.line) + "</title></circle>\n";
  }
  out += "</g>\n";
}

// Chooses between three cases: a reduced series gets hover targets, one with more points than the
// limit gets no markers, and the rest get visible dots whose tooltips include the report's texts.
void append_markers(std::string& out, const Geometry& g, const ChartSpec& chart) {
  const auto& points = chart.series->points();
  if (chart.series->reduced()) return append_kept_points(out, g, chart);
  if (points.size() > kMaxPointMarkers) return;
  for (const auto& p : points) {
    out += "<circle class=\"point ";
    out += chart.id;
    out += "\" cx=\"" + svg_coordinate(g.x_of(p)) + "\" cy=\"" + svg_coordinate(g.y_of(p.value)) +
           "\" r=\"2.5\"><title>";
    out += num(p.value) + " " + chart.unit + ", line " + num(p.line) + ", ";
    append_html_escaped(out, p.mark);
    out += " ";
    append_html_escaped(out, p.step);
    if (!p.information.empty()) {
      out += ": ";
      append_html_escaped(out, p.information);
    }
    out += "</title></circle>";
  }
  out += '\n';
}

}  // namespace

// Rounds to one decimal, so 150.54 becomes "150.5". A negative result from snprintf() yields an
// empty string.
std::string svg_coordinate(double v) {
  char buffer[32];
  int n = std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Finds the top of the value axis: four equal steps of 1, 2, 2.5 or 5 times a power of ten, the
// smallest that reach v. For 90 a step must be at least 23 after rounding up; 10 and 20 are too
// small, 25 fits, and the top is 100.
std::uint64_t nice_ceiling(std::uint64_t v) {
  constexpr std::uint64_t kSteps = 4;
  if (v <= kSteps) return kSteps;
  // The bound keeps power * tenths, at most power * 50, within 64 bits.
  for (std::uint64_t power = 1; power <= UINT64_MAX / 50; power *= 10) {
    for (std::uint64_t tenths : {10ULL, 20ULL, 25ULL, 50ULL}) {
      // With a power of 1 this step would be 2.5, which integer division cuts to 2, so it is used
      // from 25 upwards.
      if (tenths == 25 && power < 10) continue;
      const std::uint64_t step = power * tenths / 10;
      if (step >= (v + kSteps - 1) / kSteps) return step * kSteps;
    }
  }
  // Reached when no step in the table is large enough; the value then serves as its own top,
  // without rounding.
  return v;
}

namespace {

// True when every sample of the series has one value (a reduced series
// keeps its lowest and highest).
bool flat(const Series& series) {
  const auto& points = series.points();
  // An empty series does not count as flat. append_chart() relies on this to reach its "no
  // absolute figures" text, and append_flat_line() to find a first point.
  if (points.empty()) return false;
  for (const auto& p : points) {
    if (p.value != points.front().value) return false;
  }
  return true;
}

// "memory load 41% throughout": a series that never changes, as one line.
void append_flat_line(std::string& out, const ChartSpec& chart) {
  std::string title = chart.title;
  // "Memory load" reads "memory load"; a first word with another capital
  // ("CPU time", "I/O reads") is an acronym and stays.
  const auto upper = [&](std::size_t i) { return title[i] >= 'A' && title[i] <= 'Z'; };
  bool acronym = false;
  // Looks for further capitals up to the first space. "CPU time" has one at its second letter and
  // keeps its form; "Commit charge" has none and becomes "commit charge".
  for (std::size_t i = 1; i < title.size() && title[i] != ' '; ++i) acronym = acronym || upper(i);
  if (!title.empty() && upper(0) && !acronym) title[0] = static_cast<char>(title[0] - 'A' + 'a');
  const std::string unit = chart.unit;
  // Uses the same id and data attributes as append_head(), so a chart can be found by its id in
  // either form.
  out += "<p class=\"flat-chart\" id=\"chart-";
  out += chart.id;
  out += "\" data-series=\"";
  out += chart.id;
  out += "\" data-samples=\"" + num(chart.series->samples()) + "\">";
  append_html_escaped(out, title);
  // A percent sign follows the number directly, as in "41%", and other units are set off by a
  // space, as in "12 MB".
  out += " " + num(chart.series->points().front().value) + (unit == "%" ? "" : " ");
  append_html_escaped(out, unit);
  out += " throughout</p>\n";
}

}  // namespace

void append_chart(std::string& out, const ChartSpec& chart) {
  // Past this test a series is either empty or has at least two points with different values.
  if (flat(*chart.series)) {
    append_flat_line(out, chart);
    return;
  }
  append_head(out, chart);
  if (chart.series->points().empty()) {
    out += "<text class=\"tick\" x=\"" + svg_coordinate(kWidth / 2) + "\" y=\"" +
           svg_coordinate(kHeight / 2) + "\" text-anchor=\"middle\">no absolute figures</text>\n";
    out += "</svg></figure>\n";
    return;
  }
  const Geometry g(*chart.series);
  append_value_axis(out, g);
  append_x_axis(out, g, *chart.series);
  // Drawn before the series so that the dashed lines lie beneath it. The markers come last, which
  // keeps the hover targets above everything else.
  append_references(out, g, *chart.series);
  append_series(out, g, chart);
  append_markers(out, g, chart);
  out += "</svg></figure>\n";
}

}  // namespace zemapcs_report
