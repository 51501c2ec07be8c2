/*
 * Builds the report page in one string and hands it to the stream in a single write at the end.
 * The sections are appended one after another: the head with its inline style, then the summary
 * table, timeline, charts, step tree, warnings and unparsed lines. The helpers share no state but
 * that string and the Summary they read, so the order of the calls is the order on the page. The
 * head leaves the body element open, and kHtmlEnd closes it after the last report. write_html()
 * makes a page of one run; append_html_head() and append_report_body() offer the same parts to a
 * page built elsewhere.
 */
#include "write/html.h"

#include <string>
#include <vector>

#include "read/input.h"
#include "write/html_chart.h"
#include "write/html_timeline.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// The class names here must match those in the markup, including the chart markup of
// html_chart.cpp, where a chart's id doubles as its colour class: "working-set" sets both stroke
// and fill. The rule for .series is written with "svg" in front so that it outranks those colour
// classes; without it their fill would paint the area under each polyline.
constexpr std::string_view kStyle = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#1d2430;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #d6dbe3}
p.sources{color:#5a6472;margin:0 0 12px;white-space:pre-wrap}
table{border-collapse:collapse;margin:4px 0}
th,td{padding:3px 8px;border-bottom:1px solid #e4e8ee;text-align:left;vertical-align:top}
thead th{background:#f1f4f8;position:sticky;top:0;z-index:1}
.table-scroll{max-width:100%;max-height:75vh;overflow:auto;border:1px solid #e1e5eb}
.table-scroll table{margin:0}
p.flat-chart{margin:6px 0;padding:6px 10px;background:#fbfcfe;border:1px solid #e1e5eb}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.text{white-space:pre-wrap;min-width:6em;max-width:28em;overflow-wrap:break-word}
table.summary th{font-weight:600;color:#3b4452}
table.summary td{overflow-wrap:anywhere}
.charts{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure{margin:0}figcaption{font-weight:600;margin-bottom:2px}
svg.chart{background:#fbfcfe;border:1px solid #e1e5eb;max-width:100%;height:auto}
.charts figure{max-width:100%}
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
.compare-chart .series.base{stroke:#64748b;stroke-dasharray:6 4}.compare-chart .series.new{stroke:#2563eb}
h3{font-size:15px;margin:14px 0 6px;color:#3b4452}
tr.between td{color:#5a6472;font-style:italic}
td.step{white-space:pre-wrap;overflow-wrap:break-word;max-width:36em}
table#step-tree{font-size:12px}table#step-tree th{font-weight:600}
svg.timeline{display:block;box-sizing:border-box;width:100%;background:#fbfcfe;border:1px solid #e1e5eb}
svg.timeline .bar{fill:#2563eb;opacity:.75}svg.timeline .bar.merged{fill:#8a94a3;opacity:.5}
svg.timeline .thread-label{font-size:11px;fill:#1d2430}
tr.thread-head th{background:#eef2f7;text-align:left;padding-top:8px}
.note{color:#5a6472}
)css";

// Text that comes from a trace has to pass through here on its way into the page. What the
// functions below append directly is fixed markup, numbers and style text.
void esc(std::string& out, std::string_view text) { append_html_escaped(out, text); }

std::string num(std::uint64_t v) { return std::to_string(v); }

// Takes plain text for both parts and escapes them here, so a caller must not pass markup or text
// that is already escaped.
void row(std::string& out, std::string_view name, std::string_view value) {
  out += "<tr><th>";
  esc(out, name);
  out += "</th><td>";
  esc(out, value);
  out += "</td></tr>\n";
}

// The summary table: the text summary's facts in the page's order.
constexpr FactId kPageFacts[] = {
    FactId::ProcessStart, FactId::TraceSpan,    FactId::ProcessElapsed, FactId::WorkingSet,
    FactId::PeakWorkingSet, FactId::PrivateUsage, FactId::CommitPages,  FactId::MemoryLoad,
    FactId::ProbeWarnings, FactId::Lines,        FactId::Records,       FactId::WrappedChanges,
};

void write_summary(std::string& out, const Summary& s) {
  out += "<h2>Summary</h2>\n<table class=\"summary\" id=\"summary-table\">\n";
  for (FactId id : kPageFacts) {
    // A fact the summary does not have comes back as null and gets no row, so the table can be
    // shorter than kPageFacts but keeps its order.
    if (const Fact* fact = s.fact(id)) row(out, fact->name, fact->value);
  }
  out += "</table>\n";
}

// The cells that name one trace record, in the unmatched-marks and the
// warnings tables.
struct RecordCells {
  // The callers fill this struct by position inside the call to record_cells(). Five members share
  // one type, so a change in their order would compile and put texts under the wrong headers. The
  // views own nothing: the strings behind them must outlive the object.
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
  // This condition has to agree with the source pointer given to record_cells(): true here goes
  // with a non-null pointer there. If they differ, the cells shift by one column against the
  // headers.
  if (several) out += "<th>Input</th>";
  out += "<th class=\"num\">Line</th><th>Stamp</th><th>Mark</th><th>Class</th><th>Function</th>"
         "<th>Information</th>";
}

// The cells of one record, after its input's cell when source is given.
void record_cells(std::string& out, const std::string* source, const RecordCells& r) {
  // A null source means that the table has no Input column. The remaining cells follow in the
  // order of record_headers(), and a caller may append cells of its own after them, as the
  // warnings table does, because the row element is opened and closed by the caller.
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

// A heading row that spans the table. The columns argument must include the step name column, and
// data-thread holds the thread's index in the step tree, not its displayed name.
void write_thread_heading(std::string& out, const Summary& s, std::size_t thread, std::size_t columns) {
  out += "<tr class=\"thread-head\" data-thread=\"" + num(static_cast<std::uint64_t>(thread)) +
         "\"><th colspan=\"" + num(static_cast<std::uint64_t>(columns)) + "\">";
  esc(out, thread_heading(s.step_tree(), thread));
  out += "</th></tr>\n";
}

void write_step_rows(std::string& out, const Summary& s) {
  // Without steps a note takes the place of the table, so a page has either the element
  // "steps-empty" or "step-tree", not both.
  if (s.steps.empty()) {
    out += "<p class=\"note\" id=\"steps-empty\">No steps: no In and Out reports of the same class "
           "and function.</p>\n";
    return;
  }
  // The same flag chooses the titles here and the cells of each row below. Both calls need the
  // same value, or the number of cells would not match the header.
  const bool thread_cpu = s.step_tree().has_thread_records();
  const std::vector<std::string_view> titles = shown_step_titles(thread_cpu);
  out += "<div class=\"table-scroll\" id=\"step-tree-scroll\"><table id=\"step-tree\"><thead><tr><th>Step</th>";
  for (std::string_view title : titles) {
    out += "<th class=\"num\">";
    esc(out, title);
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  // Starting from kNoThread makes the first row that belongs to a thread print a heading.
  std::size_t thread = kNoThread;
  for (const StepRow& row : s.steps) {
    // A heading is due when the thread differs from that of the row before. Rows with threads 0,
    // 0, 1 get headings before the first and the third. A row without a thread gets none, but it
    // still updates the remembered value, so the thread that follows it is announced again.
    if (row.thread != thread && row.thread != kNoThread) {
      // One more than the titles, for the Step column in front of them.
      write_thread_heading(out, s, row.thread, titles.size() + 1);
    }
    thread = row.thread;
    out += row.between ? "<tr class=\"step-node between\"" : "<tr class=\"step-node\"";
    // The table is flat, and nesting shows as left padding: 8 px for depth 0, then 18 px a level,
    // so depth 2 gives 8 + 36 = 44 px. The depth is also kept in data-depth, which spares a reader
    // of the page from working it out of the style.
    out += " data-depth=\"" + num(static_cast<std::uint64_t>(row.depth)) + "\"><td class=\"step\" style=\"padding-left:" +
           num(static_cast<std::uint64_t>(8 + 18 * row.depth)) + "px\">";
    esc(out, step_row_name(row));
    out += "</td>";
    for (const std::string& cell : shown_step_cells(row, thread_cpu)) {
      out += "<td class=\"num\">";
      esc(out, cell);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n";
}

// Lists marks that found no partner, and writes nothing, not even the heading, when there are
// none. The two totals in the note are the tree's own counters; they are not counted from the
// rows.
void write_unmatched(std::string& out, const Summary& s) {
  const StepTree& tree = s.step_tree();
  if (tree.unmatched().empty()) return;
  const bool several = s.several_inputs();
  out += "<h3>Unmatched marks</h3>\n<p class=\"note\">" + num(tree.unmatched_in()) +
         " In without Out, " + num(tree.unmatched_out()) + " Out without In.</p>\n"
         "<div class=\"table-scroll\"><table id=\"unmatched-table\"><thead><tr>";
  record_headers(out, several);
  out += "</tr></thead>\n<tbody>\n";
  for (const MarkEntry& e : tree.unmatched()) {
    // An entry stores its class and function as an index into the tree's names, and likewise its
    // input as an index into the sources. Both must be used with the summary the entry came from.
    const StepTree::Name& name = tree.names()[e.name];
    out += "<tr class=\"unmatched\">";
    record_cells(out, several ? &s.sources()[e.source] : nullptr,
                 {e.line, e.stamp, e.mark_text, name.class_name, name.function_name,
                  e.information});
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n";
}

void write_points(std::string& out, const StepTree& tree) {
  if (tree.points_by_name().empty()) return;
  out += "<h3>Points</h3>\n<p class=\"note\">Neutral reports, by class and function.</p>\n"
         "<table id=\"points-table\"><thead><tr><th>Class</th><th>Function</th>"
         "<th class=\"num\">Count</th></tr></thead>\n<tbody>\n";
  // Limits the rows, not the count in the note below. With 250 names the table has 200 rows and
  // the note says "The first 200 of 250"; with exactly 200 there is no note.
  constexpr std::size_t kShown = 200;
  const auto& points = tree.points_by_name();
  for (std::size_t i = 0; i < points.size() && i < kShown; ++i) {
    // The pair holds an index into names(), not the name itself, and the number of reports under
    // it. Rows keep the order points_by_name() gives.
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

// The step section with its subsections. The heading and explanation are written even when there
// are no steps, while the crossed-steps note, the unmatched marks and the points appear when there
// is something to say. The explanation is literal markup and so carries its quotes as entities.
void write_steps(std::string& out, const Summary& s) {
  out += "<h2>Step tree</h2>\n<p class=\"note\">In and Out reports of the same class and function, "
         "heaviest first; repeated steps are added up. Total and largest: from the In report to "
         "the Out report; self: without the steps inside. Durations come from stamps with a "
         "fraction, else from whole seconds. &quot;(between steps)&quot; is what was measured "
         "while no step was open.</p>\n";
  write_step_rows(out, s);
  if (s.step_tree().crossed() > 0) {
    out += "<p class=\"note\">" + num(s.step_tree().crossed()) +
           " steps crossed others (reports from several threads): matched by name, most recent "
           "first.</p>\n";
  }
  write_unmatched(out, s);
  write_points(out, s.step_tree());
}

void write_warnings(std::string& out, const Summary& summary) {
  const TraceSummary& s = summary.trace();
  out += "<h2>Probe warnings</h2>\n";
  // Tests the total number of warnings, not the kept list. A trace without warnings still gets the
  // heading and a sentence, so their absence is stated.
  if (s.warnings() == 0) {
    out += "<p class=\"note\" id=\"warnings-empty\">No warnings.</p>\n";
    return;
  }
  const bool several = summary.several_inputs();
  out += "<div class=\"table-scroll\"><table id=\"warnings-table\"><thead><tr>";
  record_headers(out, several);
  out += "<th>Warning</th></tr></thead>\n<tbody>\n";
  for (const Warning& w : s.kept_warnings()) {
    out += "<tr class=\"warning\">";
    // A warning carries its input's name itself, so its address is passed directly, where an
    // unmatched mark needs a lookup in sources().
    record_cells(out, several ? &w.source : nullptr,
                 {w.line, w.stamp, w.mark, w.class_name, w.function_name, w.information});
    out += "<td class=\"text\">";
    esc(out, w.text);
    out += "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  // The summary can count more warnings than it keeps. The note tells the reader that the table is
  // then just the beginning of the list.
  if (s.warnings() > s.kept_warnings().size()) {
    out += "<p class=\"note\">The first " + num(static_cast<std::uint64_t>(s.kept_warnings().size())) +
           " of " + num(s.warnings()) + " warnings are listed.</p>\n";
  }
}

void write_unparsed(std::string& out, const TraceSummary& s) {
  // A run with no such lines gets no section at all, unlike the warnings. The Input column below
  // is shown even for a single input, so these cells are written here and not by record_cells().
  if (s.unparsed() == 0) return;
  out += "<h2>Unparsed lines</h2>\n<p class=\"note\">" + num(s.unparsed()) +
         " lines looked like library lines but did not parse; they were skipped.</p>\n"
         "<table id=\"unparsed-table\"><thead><tr><th>Input</th><th class=\"num\">Line</th>"
         "<th>Reason</th></tr></thead>\n<tbody>\n";
  for (const Unparsed& u : s.kept_unparsed()) {
    out += "<tr class=\"unparsed\"><td class=\"text\">";
    esc(out, u.source);
    out += "</td><td class=\"num\">" + num(u.line) + "</td><td>";
    esc(out, u.reason);
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

// The policy in the head forbids loading anything except inline styles and data: images.
// 'unsafe-inline' is needed for the style element, for the padding attribute of the step rows and
// for the style element a reduced chart brings along. A script or an outside style sheet added to
// the page would be blocked by the browser until this policy is changed as well.
void write_head(std::string& out, const std::vector<std::string>& titles, std::string_view extra_style) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; img-src data:\">\n"
         "<title>Resource footprint report</title>\n<style>";
  out += kStyle;
  // Comes after kStyle so that a rule of equal weight in extra_style wins. It is appended
  // unescaped, so it must be plain CSS that does not end the style element.
  out += extra_style;
  out += "</style>\n</head>\n<body>\n<h1>Resource footprint report</h1>\n<p class=\"sources\">";
  bool first = true;
  for (const std::string& title : titles) {
    if (!first) out += ", ";
    first = false;
    esc(out, title);
  }
  out += "</p>\n";
}

// Draws the figures in two groups, those of the process and those of the machine. append_chart()
// decides for each series whether it becomes a drawing or a line of text.
void write_charts(std::string& out, const TraceSummary& s) {
  out += "<h2>Absolute figures</h2>\n<p class=\"note\">&quot;Abs:&quot; and &quot;Ref:&quot; "
         "records, and &quot;Rel:&quot; and &quot;Chn:&quot; records rebuilt on the reference "
         "point before them; dashed lines (or, when there are many, ticks on the top edge) mark "
         "the reference points. Point at a sample for its report.</p>\n";
  // Each spec points at a series that belongs to the summary, and lives only for this call. Its
  // first text becomes the element's id suffix, its data-series value and its CSS class, so a new
  // chart needs a colour rule of that name in kStyle.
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
  for (const ChartSpec& chart : process) append_chart(out, chart);
  out += "</div></section>\n<section id=\"charts-machine\"><h3>the machine</h3>\n<div class=\"charts\">\n";
  for (const ChartSpec& chart : machine) append_chart(out, chart);
  out += "</div></section>\n";
}

}  // namespace

// Leaves the body open: the caller appends its content and then kHtmlEnd.
void append_html_head(std::string& out, const std::vector<std::string>& titles, std::string_view extra_style) {
  write_head(out, titles, extra_style);
}

// Fixes the order of the sections. It neither opens nor closes the body, so it needs a head before
// it and the page end after it.
void append_report_body(std::string& out, const Summary& s) {
  write_summary(out, s);
  append_timeline(out, s);
  write_charts(out, s.trace());
  write_steps(out, s);
  write_warnings(out, s);
  write_unparsed(out, s.trace());
}

void write_html(std::ostream& page, const Summary& s) {
  std::string out;
  out.reserve(std::size_t{64} * 1024);
  std::vector<std::string> titles;
  // The head shows input_title()'s form of each source, while the tables of unmatched marks use
  // the source as stored.
  for (const std::string& source : s.sources()) titles.push_back(input_title(source));
  write_head(out, titles, {});
  append_report_body(out, s);
  out += kHtmlEnd;
  // The page goes out in one piece after it is complete. No result is returned, so a failed write
  // shows only in the state of the stream, which the caller has to check.
  page.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace zemapcs_report
