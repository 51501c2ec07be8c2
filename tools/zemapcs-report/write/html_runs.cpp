/*
 * Builds the page in one string and writes it to the stream in a single call: head, comparison,
 * runs, closing markup. With several runs, each report body is first rendered into a string of its
 * own, so that its ids can be rewritten before it joins the page.
 */
#include "write/html_runs.h"

#include "write/html.h"
#include "write/text_escape.h"
#include "write/text_runs.h"

namespace zemapcs_report {
namespace {

// Matches the step tree's table by the end of its id, since the front differs per run.
constexpr std::string_view kRunsStyle =
    "h2.run-title{font-size:20px;margin:36px 0 8px;border-bottom:2px solid #1d2430}\n"
    "table[id$=\"-step-tree\"]{font-size:12px}table[id$=\"-step-tree\"] th{font-weight:600}\n";

// Every ` id="` of `html` (markup the page writes: the trace's texts are
// escaped, so none of theirs can hold a quote) with `prefix` put in front
// of the id.
std::string with_id_prefix(const std::string& html, const std::string& prefix) {
  // The leading space keeps attributes that merely end in "id", such as data-id, from matching.
  constexpr std::string_view kId = " id=\"";
  std::string out;
  out.reserve(html.size() + 256);
  std::size_t from = 0;
  for (std::size_t at = html.find(kId); at != std::string::npos; at = html.find(kId, from)) {
    out.append(html, from, at + kId.size() - from);
    out += prefix;
    from = at + kId.size();
  }
  out.append(html, from, std::string::npos);
  return out;
}

void append_run_section(std::string& out, const Summary& run, std::size_t index, std::size_t count) {
  const std::string id = "run-" + std::to_string(index + 1);
  out += "<section class=\"run\" id=\"" + id + "\" data-run=\"";
  append_html_escaped(out, run.label);
  out += "\">\n<h2 class=\"run-title\">";
  append_html_escaped(out, run_section_heading(run, index, count));
  out += "</h2>\n";
  // Kept apart from `out` so that only the body's ids get the prefix, not the section's own
  // "run-2".
  std::string body;
  append_report_body(body, run);
  out += with_id_prefix(body, id + "-");
  out += "</section>\n";
}

}  // namespace

void write_report_page(std::ostream& page, const std::vector<Summary>& runs, const std::string& comparison,
                       std::string_view comparison_style) {
  std::vector<std::string> titles;
  titles.reserve(runs.size());
  for (const Summary& run : runs) titles.push_back(run_title(run));
  std::string style(comparison_style);
  if (runs.size() > 1) style += kRunsStyle;
  std::string out;
  out.reserve(std::size_t{64} * 1024 * (runs.size() + 1));
  append_html_head(out, titles, style);
  out += comparison;
  // A single run keeps its plain ids, as nothing can clash with them; with no runs the loop adds
  // nothing and only the comparison shows.
  if (runs.size() == 1) {
    append_report_body(out, runs.front());
  } else {
    for (std::size_t i = 0; i < runs.size(); ++i) append_run_section(out, runs[i], i, runs.size());
  }
  out += kHtmlEnd;
  page.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void write_html_runs(std::ostream& page, const std::vector<Summary>& runs) {
  if (runs.size() == 1) {
    write_html(page, runs.front());
    return;
  }
  write_report_page(page, runs, {}, {});
}

}  // namespace zemapcs_report
