/*
 * Renders one trace summary as a single HTML page with inline style, SVG charts worked out here,
 * and tables. render_html runs through the page from top to bottom, and each writer appends its
 * section to the same string, so the order of the calls is the order on the page. Text that comes
 * from the trace passes through esc() on its way in, while numbers, coordinates and the constant
 * titles are appended as they are. The chart ids tie the SVG elements to the colour rules of the
 * style sheet.
 */
#include "html_writer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "layout.h"
#include "clock_stamp.h"
#include "step_table.h"
#include "summary_text.h"
#include "text_escape.h"

namespace zemapcs_report {
namespace {

// The classes working-set, private-usage, commit, memory-load and cpu-time are the ids of the
// ChartSpec entries in render_html, so an id renamed in one place loses its colour. The "svg" in
// front of .series and .band makes those rules outrank the colour rules further down; without it
// the line would be filled and the band outlined.
constexpr std::string_view kStyle = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#1d2430;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #d6dbe3}
p.sources{color:#5a6472;margin:0 0 12px;white-space:pre-wrap}
table{border-collapse:collapse;margin:4px 0}
th,td{padding:3px 8px;border-bottom:1px solid #e4e8ee;text-align:left;vertical-align:top}
thead th{background:#f1f4f8;position:sticky;top:0}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
td.text{white-space:pre-wrap;min-width:6em;max-width:28em;overflow-wrap:break-word}
table.summary th{font-weight:600;color:#3b4452}
.charts{display:flex;flex-wrap:wrap;gap:16px}
figure{margin:0}figcaption{font-weight:600;margin-bottom:2px}
svg.chart{background:#fbfcfe;border:1px solid #e1e5eb}
.axis{stroke:#8a94a3;stroke-width:1}.grid{stroke:#e6eaf0;stroke-width:1}
.tick{fill:#5a6472;font-size:11px}
svg .series{fill:none;stroke-width:1.8}
svg .band{stroke:none;opacity:.18}
.ref-mark{stroke:#c2410c;stroke-width:1;stroke-dasharray:4 3}
.ref-label{fill:#c2410c;font-size:10px}
.point{stroke:none}
.working-set{stroke:#2563eb;fill:#2563eb}.private-usage{stroke:#7c3aed;fill:#7c3aed}
.commit{stroke:#059669;fill:#059669}.memory-load{stroke:#d97706;fill:#d97706}
.cpu-time{stroke:#db2777;fill:#db2777}
h3{font-size:15px;margin:14px 0 6px;color:#3b4452}
tr.between td{color:#5a6472;font-style:italic}
td.step{white-space:pre-wrap;overflow-wrap:break-word;max-width:36em}
table#step-tree{font-size:12px}table#step-tree th{font-weight:600}
.note{color:#5a6472}
)css";

// The three texts go into the page unescaped, so they must be constants that are valid HTML as
// they stand. `id` becomes the element's id, its data-series value and the CSS class that gives
// the colour. The series is not owned and must outlive the spec.
struct ChartSpec {
  const char* id;
  const char* title;
  const char* unit;
  const Series* series;
};

void esc(std::string& out, std::string_view text) { append_html_escaped(out, text); }

std::string num(std::uint64_t v) { return std::to_string(v); }

// The top of a chart's value axis: four equal grid steps, each 1, 2, 2.5 or 5
// times a power of ten (2.5 only where it stays whole), the smallest that
// reaches `v`.
std::uint64_t nice_ceiling(std::uint64_t v) {
  constexpr std::uint64_t kSteps = 4;
  // Values from 0 to 4 give a top of 4, so the top is never 0, which y_of in write_chart divides
  // by.
  if (v <= kSteps) return kSteps;
  // The bound keeps power * tenths, at most 50 times the power, within 64 bits.
  for (std::uint64_t power = 1; power <= UINT64_MAX / 50; power *= 10) {
    for (std::uint64_t tenths : {10ULL, 20ULL, 25ULL, 50ULL}) {
      // With power 1 this step would be 2.5, which the integer division would cut to 2.
      if (tenths == 25 && power < 10) continue;
      const std::uint64_t step = power * tenths / 10;
      // Compares with a quarter of the value, rounded up. For 90 that is 23: the steps 1, 2, 5, 10
      // and 20 are too small, 25 is the first to reach it, and the top becomes 100.
      if (step >= (v + kSteps - 1) / kSteps) return step * kSteps;
    }
  }
  // Reached when no step is large enough; the value itself is then the top, round or not.
  return v;
}

// Formats a position in SVG units with one decimal, so 64 becomes "64.0". A negative result from
// snprintf, its sign of failure, gives an empty string.
std::string coordinate(double v) {
  char buffer[32];
  int n = std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Draws one series as an SVG figure. The margins leave a plot of 480 by 182 units inside the 560
// by 230 of the chart. SVG paints later elements over earlier ones, so the grid comes first and
// the markers last, where the pointer can reach their tooltips.
void write_chart(std::string& out, const ChartSpec& chart) {
  constexpr double kWidth = 560, kHeight = 230;
  constexpr double kLeft = 64, kRight = 16, kTop = 14, kBottom = 34;
  constexpr double kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
  constexpr std::size_t kMaxReferenceLabels = 30;
  // With more points than this no circles are drawn, and the tooltips they carry go with them.
  constexpr std::size_t kMaxPointMarkers = 120;
  const Series& series = *chart.series;
  const auto& points = series.points();

  out += "<figure><figcaption>";
  out += chart.title;
  out += " (";
  out += chart.unit;
  out += ")</figcaption>\n";
  out += "<svg class=\"chart\" id=\"chart-";
  out += chart.id;
  out += "\" data-series=\"";
  out += chart.id;
  out += "\" data-samples=\"" + num(series.samples()) + "\" width=\"" + coordinate(kWidth) +
         "\" height=\"" + coordinate(kHeight) + "\" viewBox=\"0 0 " + coordinate(kWidth) + " " +
         coordinate(kHeight) + "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n";
  out += "<title>";
  out += chart.title;
  out += "</title>\n";
  // An empty series still gets its frame and title. The return must stay ahead of the
  // points.front() and points.back() calls below, which need at least one point.
  if (points.empty()) {
    out += "<text class=\"tick\" x=\"" + coordinate(kWidth / 2) + "\" y=\"" +
           coordinate(kHeight / 2) + "\" text-anchor=\"middle\">no absolute figures</text>\n";
    out += "</svg></figure>\n";
    return;
  }

  std::uint64_t top = nice_ceiling(series.max_value());
  std::uint64_t samples = series.samples();
  // Time on the x axis when every sample has a stamp with a fraction.
  const bool timed = series.timed();
  const std::int64_t t0 = points.front().first_time_micros;
  // Stays 0 without usable stamps; the x positions then come from the sample numbers through x_of.
  const std::int64_t span = timed ? points.back().last_time_micros - t0 : 0;
  auto x_of = [&](double sample) {
    // Samples count from 0, so the last one lands on the right edge. A single sample goes to the
    // middle, since samples - 1 would make the division one by zero.
    return samples <= 1 ? kLeft + kPlotW / 2 : kLeft + kPlotW * sample / static_cast<double>(samples - 1);
  };
  auto x_of_time = [&](double micros) {
    // When all samples share one time the span is 0, and the points go to the middle instead of
    // dividing by it.
    return span <= 0 ? kLeft + kPlotW / 2 : kLeft + kPlotW * (micros - static_cast<double>(t0)) / static_cast<double>(span);
  };
  auto y_of = [&](std::uint64_t v) {
    // SVG's y grows downwards, so the subtraction turns the axis over: the value 0 lies at 196 and
    // `top` at 14.
    return kTop + kPlotH - kPlotH * static_cast<double>(v) / static_cast<double>(top);
  };
  // A point may stand for several samples and is drawn at the middle of what it covers. By number,
  // one that starts at sample 10 and holds 4 samples lies at 11.5; by time, it lies halfway
  // between its first and last stamp.
  auto point_x = [&](const Series::Point& p) {
    if (timed) {
      return x_of_time((static_cast<double>(p.first_time_micros) + static_cast<double>(p.last_time_micros)) / 2);
    }
    return x_of(static_cast<double>(p.first_sample) + static_cast<double>(p.samples - 1) / 2);
  };

  // Grid and axes.
  for (int i = 0; i <= 4; ++i) {
    // Dividing first keeps the product from overflowing. Nothing is lost, because nice_ceiling
    // gives a multiple of four except where it falls back to the value itself. A top of 100 gives
    // 0, 25, 50, 75 and 100.
    std::uint64_t v = top / 4 * static_cast<std::uint64_t>(i);
    std::string y = coordinate(y_of(v));
    out += "<line class=\"grid\" x1=\"" + coordinate(kLeft) + "\" x2=\"" +
           coordinate(kLeft + kPlotW) + "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
    out += "<text class=\"tick\" x=\"" + coordinate(kLeft - 6) + "\" y=\"" + y +
           "\" dy=\"4\" text-anchor=\"end\">" + num(v) + "</text>\n";
  }
  out += "<line class=\"axis\" x1=\"" + coordinate(kLeft) + "\" x2=\"" + coordinate(kLeft) +
         "\" y1=\"" + coordinate(kTop) + "\" y2=\"" + coordinate(kTop + kPlotH) + "\"/>";
  out += "<line class=\"axis\" x1=\"" + coordinate(kLeft) + "\" x2=\"" +
         coordinate(kLeft + kPlotW) + "\" y1=\"" + coordinate(kTop + kPlotH) + "\" y2=\"" +
         coordinate(kTop + kPlotH) + "\"/>\n";
  std::string axis_y = coordinate(kTop + kPlotH + 14);
  // Five labelled ticks: seconds from the first sample on a time axis,
  // sample numbers otherwise.
  for (int i = 0; i <= 4; ++i) {
    const double x = kLeft + kPlotW * i / 4;
    std::string label;
    if (timed) {
      // Spans under ten seconds ask for finer labels, as their ticks lie less than 2.5 seconds
      // apart.
      label = seconds_text(static_cast<std::int64_t>(static_cast<double>(span) * i / 4), span < 10 * kMicrosPerSecond ? 3 : 1);
    } else {
      // Labels count samples from 1, though x_of counts from 0: 101 samples give 1, 26, 51, 76 and
      // 101. With few samples the integer division repeats labels, so 3 samples give 1, 1, 2, 2
      // and 3.
      label = num(static_cast<std::uint64_t>(1 + (samples > 1 ? (samples - 1) * static_cast<std::uint64_t>(i) / 4 : 0)));
    }
    // The outer labels grow inwards from their ticks, which keeps them from running past the ends
    // of the axis.
    const char* anchor = i == 0 ? "start" : i == 4 ? "end" : "middle";
    out += "<line class=\"axis\" x1=\"" + coordinate(x) + "\" x2=\"" + coordinate(x) + "\" y1=\"" +
           coordinate(kTop + kPlotH) + "\" y2=\"" + coordinate(kTop + kPlotH + 3) + "\"/>";
    out += "<text class=\"tick x-tick\" x=\"" + coordinate(x) + "\" y=\"" + axis_y +
           "\" text-anchor=\"" + anchor + "\">" + label + "</text>";
  }
  std::string caption = timed ? "time from the first sample, s" : "sample, in trace order";
  if (series.samples_per_point() > 1) {
    caption += " (" + num(series.samples_per_point()) + " per point: band low to high, line high)";
  }
  out += "<text class=\"tick\" x=\"" + coordinate(kLeft + kPlotW / 2) + "\" y=\"" +
         coordinate(kTop + kPlotH + 28) + "\" text-anchor=\"middle\">" + caption + "</text>\n";

  // Reference points.
  std::size_t references = 0;
  // Counted in a pass of its own, because the shape of every mark, the first included, depends on
  // the total.
  for (const auto& p : points) references += p.reference ? 1 : 0;
  for (const auto& p : points) {
    if (!p.reference) continue;
    std::string x = coordinate(point_x(p));
    // Many reference points would hide the series: mark them as ticks on
    // the top edge then.
    double bottom = references <= kMaxReferenceLabels ? kTop + kPlotH : kTop + 6;
    // data-line holds the trace line of the report, so a mark can be traced back to its record.
    out += "<line class=\"ref-mark\" data-line=\"" + num(p.line) + "\" x1=\"" + x + "\" x2=\"" + x +
           "\" y1=\"" + coordinate(kTop) + "\" y2=\"" + coordinate(bottom) + "\"/>";
    if (references <= kMaxReferenceLabels) {
      // "R?" stands for a reference point whose number is not known.
      out += "<text class=\"ref-label\" x=\"" + x + "\" y=\"" + coordinate(kTop + 8) +
             "\" dx=\"2\">R" + (p.reference_known ? num(p.reference_number) : std::string("?")) +
             "</text>";
    }
    out += '\n';
  }

  // Low-to-high band when points hold several samples.
  if (series.samples_per_point() > 1) {
    out += "<polygon class=\"band ";
    out += chart.id;
    out += "\" points=\"";
    // The outline runs along the highs from left to right and then back along the lows from right
    // to left. With both passes in the same direction the polygon would cross itself.
    for (const auto& p : points) out += coordinate(point_x(p)) + "," + coordinate(y_of(p.high)) + " ";
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
      out += coordinate(point_x(*it)) + "," + coordinate(y_of(it->low)) + " ";
    }
    out += "\"/>\n";
  }
  out += "<polyline class=\"series ";
  out += chart.id;
  out += "\" data-series=\"";
  out += chart.id;
  out += "\" data-points=\"" + num(static_cast<std::uint64_t>(points.size())) + "\" points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) out += ' ';
    // The line follows the highs, so a short peak stays visible when several samples share a
    // point.
    out += coordinate(point_x(points[i])) + "," + coordinate(y_of(points[i].high));
  }
  out += "\"/>\n";
  if (points.size() <= kMaxPointMarkers) {
    for (const auto& p : points) {
      out += "<circle class=\"point ";
      out += chart.id;
      out += "\" cx=\"" + coordinate(point_x(p)) + "\" cy=\"" + coordinate(y_of(p.high)) +
             "\" r=\"2.5\"><title>";
      // Browsers show an SVG title element as a tooltip. The mark, step and information come from
      // the trace and are escaped, while the unit is a constant of the ChartSpec.
      out += num(p.high) + " " + chart.unit + ", line " + num(p.line) + ", ";
      esc(out, p.mark);
      out += " ";
      esc(out, p.step);
      if (!p.information.empty()) {
        out += ": ";
        esc(out, p.information);
      }
      out += "</title></circle>";
    }
    out += '\n';
  }
  out += "</svg></figure>\n";
}

// Escapes both the name and the value, so callers pass plain text; markup handed in here would
// show up as text on the page.
void row(std::string& out, std::string_view name, std::string_view value) {
  out += "<tr><th>";
  esc(out, name);
  out += "</th><td>";
  esc(out, value);
  out += "</td></tr>\n";
}

// Names the input only when there are several, as a line number alone would then be ambiguous.
std::string where(const Peak& p, const TraceSummary& s) {
  std::string text = "line " + num(p.line);
  if (s.sources().size() > 1) text += " of " + p.source;
  return text;
}

// Writes the table of key figures. Some rows depend on the data: the elapsed time appears only
// when it is known, and the wrapped time changes only when there were some.
void write_summary(std::string& out, const TraceSummary& s) {
  out += "<h2>Summary</h2>\n<table class=\"summary\" id=\"summary-table\">\n";
  std::string start = s.process_start_utc().empty() ? "unknown" : s.process_start_utc();
  if (s.has_start_seconds()) start += " (" + num(s.start_seconds_since_1601()) + " s since 1601-01-01)";
  row(out, "Process start (UTC)", start);
  row(out, "Trace span", trace_span_text(s));
  if (s.has_elapsed()) {
    row(out, "Process elapsed", num(s.first_elapsed()) + " s to " + num(s.last_elapsed()) + " s");
  }
  auto peak = [&](const char* name, const Peak& p, const char* unit) {
    // `seen` tells a peak that was never measured from one whose value is 0.
    row(out, name, p.seen ? num(p.value) + unit + " at " + where(p, s) : "none seen");
  };
  peak("Highest working set", s.working_set(), " MB");
  peak("Highest peak working set", s.peak_working_set(), " MB");
  peak("Highest private usage", s.private_usage(), " MB");
  peak("Highest commit (the machine)", s.commit_pages(), " pages");
  peak("Highest memory load (the machine)", s.memory_load(), " %");
  row(out, "Probe warnings", num(s.warnings()) + " (memory load " + num(s.memory_warnings()) +
                                 ", page load " + num(s.page_warnings()) + ")");
  const ReaderStats& lines = s.lines();
  row(out, "Lines", num(lines.physical_lines) + " (library " + num(lines.library_lines) +
                        ", host " + num(lines.foreign_lines) + ", joined " +
                        num(lines.joined_lines) + ", unparsed " + num(lines.unparsed_lines) + ")");
  row(out, "Records", num(s.records()) + " (Abs " + num(s.records(Mode::Abs)) + ", Chn " +
                          num(s.records(Mode::Chn)) + ", Rel " + num(s.records(Mode::Rel)) +
                          ", Ref " + num(s.records(Mode::Ref)) + "), header records " +
                          num(s.header_records()));
  // Left out when there are none, so the row itself draws the reader's eye to a clock that was set
  // back.
  if (s.wrapped_changes() > 0) {
    row(out, "Wrapped time changes",
        num(s.wrapped_changes()) + " (clock set back; read as negative changes)");
  }
  out += "</table>\n";
}

// The cells that name one trace record, in the unmatched-marks and the
// warnings tables.
struct RecordCells {
  // The string views borrow from the caller's entry, so a RecordCells is good only while that
  // entry lives. Both callers build it in place, as an argument of record_cells.
  std::uint64_t line;
  std::string_view stamp;
  std::string_view mark;
  std::string_view class_name;
  std::string_view function_name;
  std::string_view information;
};

// The headers of RecordCells, after an "Input" header when there are several
// inputs.
void record_headers(std::string& out, bool several) {
  // `several` must agree with the source pointer given to record_cells for the rows; if only one
  // of them adds its input column, all the cells shift against their headers.
  if (several) out += "<th>Input</th>";
  out += "<th class=\"num\">Line</th><th>Stamp</th><th>Mark</th><th>Class</th><th>Function</th>"
         "<th>Information</th>";
}

// The cells of one record, after its input's cell when source is given.
void record_cells(std::string& out, const std::string* source, const RecordCells& r) {
  if (source != nullptr) {
    out += "<td class=\"text\">";
    esc(out, *source);
    out += "</td>";
  }
  out += "<td class=\"num\">" + num(r.line) + "</td><td>";
  esc(out, r.stamp);
  out += "</td><td>";
  esc(out, r.mark);
  out += "</td><td class=\"text\">";
  esc(out, r.class_name);
  out += "</td><td class=\"text\">";
  esc(out, r.function_name);
  out += "</td><td class=\"text\">";
  esc(out, r.information);
  out += "</td>";
}

// Writes up to three tables: the step tree, the marks without a partner and the points. The first
// heading always appears, with a note in place of the table when there are no steps; the other two
// are left out whole when they are empty.
void write_steps(std::string& out, const TraceSummary& s) {
  const StepTree& tree = s.step_tree();
  out += "<h2>Step tree</h2>\n<p class=\"note\">In and Out reports of the same class and function, "
         "heaviest first; repeated steps are added up. Total and largest: from the In report to "
         "the Out report; self: without the steps inside. Durations come from stamps with a "
         "fraction, else from whole seconds. &quot;(between steps)&quot; is what was measured "
         "while no step was open.</p>\n";
  std::vector<StepRow> rows = step_table(tree);
  if (rows.empty()) {
    out += "<p class=\"note\" id=\"steps-empty\">No steps: no In and Out reports of the same class "
           "and function.</p>\n";
  } else {
    out += "<table id=\"step-tree\"><thead><tr><th>Step</th>";
    // Headers and cells are matched by position alone: the titles must come in the same order, and
    // be as many, as the cells that step_table puts in a row.
    for (std::string_view title : step_table_titles()) {
      out += "<th class=\"num\">";
      esc(out, title);
      out += "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const StepRow& row : rows) {
      // The "between" class sets apart the rows for what was measured while no step was open,
      // which the style prints in italics.
      out += row.between ? "<tr class=\"step-node between\"" : "<tr class=\"step-node\"";
      // The table is flat, and the nesting shows only as padding: depth 0 gets 8px, depth 1 gets
      // 26px and depth 2 gets 44px. data-depth carries the same depth as a plain number.
      out += " data-depth=\"" + num(static_cast<std::uint64_t>(row.depth)) + "\"><td class=\"step\" style=\"padding-left:" +
             num(static_cast<std::uint64_t>(8 + 18 * row.depth)) + "px\">";
      esc(out, step_row_name(row));
      out += "</td>";
      for (const std::string& cell : row.cells) {
        out += "<td class=\"num\">";
        esc(out, cell);
        out += "</td>";
      }
      out += "</tr>\n";
    }
    out += "</tbody></table>\n";
  }
  if (tree.crossed() > 0) {
    out += "<p class=\"note\">" + num(tree.crossed()) +
           " steps crossed others (reports from several threads): matched by name, most recent "
           "first.</p>\n";
  }
  if (!tree.unmatched().empty()) {
    const bool several = s.sources().size() > 1;
    out += "<h3>Unmatched marks</h3>\n<p class=\"note\">" + num(tree.unmatched_in()) +
           " In without Out, " + num(tree.unmatched_out()) + " Out without In.</p>\n"
           "<table id=\"unmatched-table\"><thead><tr>";
    record_headers(out, several);
    out += "</tr></thead>\n<tbody>\n";
    for (const MarkEntry& e : tree.unmatched()) {
      // An entry holds an index into the tree's names, not the class and function themselves.
      const StepTree::Name& name = tree.names()[e.name];
      out += "<tr class=\"unmatched\">";
      // Here e.source is an index into the summary's sources, unlike in write_warnings, where each
      // warning holds the text of its source.
      record_cells(out, several ? &s.sources()[e.source] : nullptr,
                   {e.line, e.stamp, e.mark_text, name.class_name, name.function_name,
                    e.information});
      out += "</tr>\n";
    }
    out += "</tbody></table>\n";
  }
  if (!tree.points_by_name().empty()) {
    out += "<h3>Points</h3>\n<p class=\"note\">Neutral reports, by class and function.</p>\n"
           "<table id=\"points-table\"><thead><tr><th>Class</th><th>Function</th>"
           "<th class=\"num\">Count</th></tr></thead>\n<tbody>\n";
    // Limits the size of the page when a trace has very many names. The first 200 are shown in the
    // order the tree gives them, and the note under the table states the full number.
    constexpr std::size_t kShown = 200;
    const auto& points = tree.points_by_name();
    for (std::size_t i = 0; i < points.size() && i < kShown; ++i) {
      // Each entry pairs an index into tree.names() with the number of reports under that name.
      const auto& [index, count] = points[i];
      const StepTree::Name& name = tree.names()[index];
      out += "<tr class=\"point\"><td class=\"text\">";
      esc(out, name.class_name);
      out += "</td><td class=\"text\">";
      esc(out, name.function_name);
      out += "</td><td class=\"num\">" + num(count) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
    if (points.size() > kShown) {
      out += "<p class=\"note\">The first " + num(static_cast<std::uint64_t>(kShown)) + " of " +
             num(static_cast<std::uint64_t>(points.size())) + " names are listed.</p>\n";
    }
  }
}

void write_warnings(std::string& out, const TraceSummary& s) {
  out += "<h2>Probe warnings</h2>\n";
  // The heading is written even without warnings, so the page says outright that there were none.
  if (s.warnings() == 0) {
    out += "<p class=\"note\" id=\"warnings-empty\">No warnings.</p>\n";
    return;
  }
  bool several = s.sources().size() > 1;
  out += "<table id=\"warnings-table\"><thead><tr>";
  record_headers(out, several);
  out += "<th>Warning</th></tr></thead>\n<tbody>\n";
  for (const Warning& w : s.kept_warnings()) {
    out += "<tr class=\"warning\">";
    // The null pointer for a single input leaves out the input cell, in step with record_headers
    // above.
    record_cells(out, several ? &w.source : nullptr,
                 {w.line, w.stamp, w.mark, w.class_name, w.function_name, w.information});
    out += "<td class=\"text\">";
    esc(out, w.text);
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  // warnings() counts all of them, while the table can list only those the summary kept; the note
  // appears when the two differ.
  if (s.warnings() > s.kept_warnings().size()) {
    out += "<p class=\"note\">The first " + num(static_cast<std::uint64_t>(s.kept_warnings().size())) +
           " of " + num(s.warnings()) + " warnings are listed.</p>\n";
  }
}

void write_unparsed(std::string& out, const TraceSummary& s) {
  // Unlike the warnings, this section disappears entirely when there is nothing to report.
  if (s.unparsed() == 0) return;
  out += "<h2>Unparsed lines</h2>\n<p class=\"note\">" + num(s.unparsed()) +
         " lines looked like library lines but did not parse; they were skipped.</p>\n"
         "<table id=\"unparsed-table\"><thead><tr><th>Input</th><th class=\"num\">Line</th>"
         "<th>Reason</th></tr></thead>\n<tbody>\n";
  // The note above gives the full count, the table only the lines that were kept. Its input column
  // is always there, even for a single input.
  for (const Unparsed& u : s.kept_unparsed()) {
    out += "<tr class=\"unparsed\"><td class=\"text\">";
    esc(out, u.source);
    out += "</td><td class=\"num\">" + num(u.line) + "</td><td>";
    esc(out, u.reason);
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

}  // namespace

// Builds the whole page in memory and returns it; writing it out is left to the caller. The
// summary is only read, and it must stay alive during the call because the charts point at its
// series.
std::string render_html(const TraceSummary& s) {
  std::string out;
  // Room for a page of 64 KB up front, which spares a small report the repeated growth of the
  // string. A larger one still grows as needed.
  out.reserve(std::size_t{64} * 1024);
  // The content policy forbids everything except inline styles and data: images, so a script or an
  // outside resource added to the page would not run or load until the policy is changed. The
  // padding in the step table relies on the inline styles being allowed.
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; img-src data:\">\n"
         "<title>Resource footprint report</title>\n<style>";
  // Goes in unescaped, since character references are not decoded inside a style element; the
  // sheet must therefore never contain a closing style tag.
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<h1>Resource footprint report</h1>\n<p class=\"sources\">";
  bool first = true;
  for (const std::string& source : s.sources()) {
    if (!first) out += ", ";
    first = false;
    // "-" is how the command line names standard input; the reader of the page gets the words
    // instead.
    esc(out, source == "-" ? std::string("standard input") : source);
  }
  out += "</p>\n";
  write_summary(out, s);

  out += "<h2>Absolute figures</h2>\n<p class=\"note\">&quot;Abs:&quot; and &quot;Ref:&quot; "
         "records, and &quot;Rel:&quot; and &quot;Chn:&quot; records rebuilt on the reference "
         "point before them; dashed lines (or, when there are many, ticks on the top edge) mark "
         "the reference points. Point at a sample for its report.</p>\n";
  // Takes the addresses of series that belong to `s`, without copying them. The charts are split
  // into two groups because the second describes the whole machine rather than the traced process.
  const ChartSpec process[] = {
      {"working-set", "Working set", "MB", &s.working_set_series()},
      {"private-usage", "Private usage", "MB", &s.private_usage_series()},
      {"cpu-time", "CPU time, kernel and user", "s", &s.cpu_series()},
  };
  const ChartSpec machine[] = {
      {"commit", "Commit charge", "pages", &s.commit_series()},
      {"memory-load", "Memory load", "%", &s.memory_load_series()},
  };
  out += "<section id=\"charts-process\"><h3>this process</h3>\n<div class=\"charts\">\n";
  for (const ChartSpec& chart : process) write_chart(out, chart);
  out += "</div></section>\n<section id=\"charts-machine\"><h3>the machine</h3>\n<div class=\"charts\">\n";
  for (const ChartSpec& chart : machine) write_chart(out, chart);
  out += "</div></section>\n";

  write_steps(out, s);
  write_warnings(out, s);
  write_unparsed(out, s);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace zemapcs_report
