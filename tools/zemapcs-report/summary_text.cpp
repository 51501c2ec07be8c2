/*
 * Prints a trace summary as aligned plain text: the facts first, then the step tree with its
 * unmatched marks and points, then the probe warnings. Each section fills a Table with finished
 * strings and writes it once complete, because a column's width depends on every row. Sections
 * with nothing to list are left out, except the step tree, which says that it has no steps. The
 * lists of marks, points and warnings stop at 20 rows and end with a count of the rest.
 */
#include "summary_text.h"

#include <algorithm>
#include <vector>

#include "layout.h"
#include "step_table.h"
#include "text_escape.h"

namespace zemapcs_report {
namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

// Rows of ready-made text, laid out in two passes: the first finds each column's widest cell, the
// second pads to it. `header` fixes the number of columns: `right` needs an entry for each of
// them, and no row may be longer, since write() indexes by position without a check.
struct Table {
  std::vector<std::string> header;
  std::vector<bool> right;  // right-aligned columns
  std::vector<std::vector<std::string>> rows;

  void write(std::ostream& out) const {
    std::vector<std::size_t> width(header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
      for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], display_width(row[i]));
    };
    // The header counts as well, so a title wider than all its values sets the column's width.
    measure(header);
    for (const auto& row : rows) measure(row);
    auto line = [&](const std::vector<std::string>& row) {
      std::string text;
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Every row was measured before, so the width is at least the cell's own and this unsigned
        // subtraction cannot wrap.
        std::size_t pad = width[i] - display_width(row[i]);
        if (i > 0) text += "  ";
        if (right[i]) text.append(pad, ' ');
        text += row[i];
        // The last column gets no padding on its right. Empty cells at the end of a row still
        // leave blanks from the columns before them, which are stripped below.
        if (!right[i] && i + 1 < row.size()) text.append(pad, ' ');
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out << text << '\n';
    };
    line(header);
    for (const auto& row : rows) line(row);
  }
};

void write_step_tree(std::ostream& out, const TraceSummary& s) {
  const StepTree& tree = s.step_tree();
  out << "\nStep tree (In and Out reports of the same class and function, heaviest first;\n"
         "  total and largest: from In to Out; self: without the steps inside)\n";
  std::vector<StepRow> rows = step_table(tree);
  if (rows.empty()) {
    out << "  no steps: no In and Out reports of the same class and function\n";
  } else {
    Table table;
    table.header = {"Step"};
    table.right = {false};
    // The titles set the number of columns after "Step"; the cells of a StepRow have to match them
    // in number and order.
    for (std::string_view title : step_table_titles()) {
      table.header.emplace_back(title);
      table.right.push_back(true);
    }
    for (const StepRow& row : rows) {
      // The indent is part of the cell, two spaces per level, so a step at depth 3 starts after
      // six spaces and the column is measured with them included.
      std::vector<std::string> cells{std::string(2 * row.depth, ' ') + terminal_safe(step_row_name(row))};
      cells.insert(cells.end(), row.cells.begin(), row.cells.end());
      table.rows.push_back(std::move(cells));
    }
    table.write(out);
  }
  // The notes from here on qualify the table above, and are printed even when that table was
  // empty.
  if (tree.crossed() > 0) {
    out << "  " << tree.crossed()
        << " steps crossed others (reports from several threads): matched by name, most recent "
           "first\n";
  }
  if (tree.nodes_overflowed()) {
    out << "  (more than " << StepTree::kMaxNodes
        << " paths of steps: the rest are added up as \"(other steps)\")\n";
  }
  if (tree.open_steps_given_up() > 0) {
    out << "  (" << tree.open_steps_given_up() << " steps still open past " << StepTree::kMaxOpen
        << " open at once were given up: counted as unmatched)\n";
  }
  if (!tree.unmatched().empty()) {
    constexpr std::size_t kShown = 20;
    out << "\nUnmatched marks (" << tree.unmatched_in() << " In without Out, " << tree.unmatched_out()
        << " Out without In)\n";
    Table table;
    table.header = {"Line", "Stamp", "Mark", "Class", "Function", "Information"};
    table.right = {true, false, false, false, false, false};
    if (s.sources().size() > 1) {
      // Header and alignment grow together at the front, and the rows below get their extra cell
      // under the same condition; otherwise the columns would shift against each other.
      table.header.insert(table.header.begin(), "Input");
      table.right.insert(table.right.begin(), false);
    }
    for (std::size_t i = 0; i < tree.unmatched().size() && i < kShown; ++i) {
      const MarkEntry& e = tree.unmatched()[i];
      const StepTree::Name& name = tree.names()[e.name];
      std::vector<std::string> cells{num(e.line), terminal_safe(e.stamp), e.mark_text, terminal_safe(name.class_name),
                                     terminal_safe(name.function_name), terminal_safe(e.information)};
      if (s.sources().size() > 1) cells.insert(cells.begin(), terminal_safe(s.sources()[e.source]));
      table.rows.push_back(std::move(cells));
    }
    table.write(out);
    // The rest is worked out from the two counters, not from the list's length: 15 In and 12 Out
    // make 27, so "(7 more)" follows the 20 rows.
    const std::uint64_t all = tree.unmatched_in() + tree.unmatched_out();
    if (all > kShown) out << "  (" << all - kShown << " more)\n";
  }
  if (!tree.points_by_name().empty()) {
    constexpr std::size_t kShown = 20;
    out << "\nPoints (neutral reports)\n";
    Table table;
    table.header = {"Class", "Function", "Count"};
    table.right = {false, false, true};
    for (std::size_t i = 0; i < tree.points_by_name().size() && i < kShown; ++i) {
      // Each entry pairs an index into names() with its count.
      const auto& [index, count] = tree.points_by_name()[i];
      const StepTree::Name& name = tree.names()[index];
      table.rows.push_back({terminal_safe(name.class_name), terminal_safe(name.function_name), num(count)});
    }
    table.write(out);
    if (tree.points_by_name().size() > kShown) {
      out << "  (" << tree.points_by_name().size() - kShown << " more names)\n";
    }
  }
}

}  // namespace

std::string format_duration(std::uint64_t seconds) {
  std::uint64_t h = seconds / 3600;
  // Whole minutes, less those already in the hours: 3725 s is 62 minutes, so 2 remain after 1
  // hour, and with 5 seconds the text is "1:02:05".
  std::uint64_t m = seconds / 60 % 60;
  std::uint64_t s = seconds % 60;
  std::string text = std::to_string(h) + ':';
  if (m < 10) text += '0';
  text += std::to_string(m) + ':';
  if (s < 10) text += '0';
  text += std::to_string(s);
  return text;
}

std::string trace_span_text(const TraceSummary& s) {
  if (s.first_stamp().empty()) return "no clock stamps";
  const int digits = s.stamp_fraction_digits();
  // Stamps with a fraction take the span in microseconds, shown with as many digits as the stamps
  // have; the others take whole seconds. The clock form in brackets uses whole seconds in both
  // cases.
  const std::string seconds = digits > 0 ? seconds_text(s.stamp_span_micros(), digits)
                                         : std::to_string(s.stamp_span_seconds());
  return s.first_stamp() + " to " + s.last_stamp() + ", " + seconds + " s (" +
         format_duration(s.stamp_span_seconds()) + ")";
}

std::string peak_location(const Peak& peak, const TraceSummary& summary) {
  std::string text = "line " + std::to_string(peak.line);
  if (summary.sources().size() > 1) text += " of " + terminal_safe(peak.source);
  return text;
}

void write_text_summary(std::ostream& out, const TraceSummary& s) {
  Table facts;
  facts.header = {"Summary", ""};
  facts.right = {false, false};
  auto fact = [&](std::string name, std::string value) {
    facts.rows.push_back({"  " + std::move(name), std::move(value)});
  };
  // The unit is appended directly to the number, so callers pass it with its leading space. A peak
  // that was never seen is reported in words, so that it cannot be taken for a measured 0.
  auto peak = [&](const char* name, const Peak& p, const char* unit) {
    fact(name, p.seen ? num(p.value) + unit + " at " + peak_location(p, s) : "none seen");
  };

  std::string inputs;
  // The inputs are joined in order on one line; "-" is spelled out as standard input.
  for (const std::string& source : s.sources()) {
    if (!inputs.empty()) inputs += ", ";
    inputs += source == "-" ? std::string("standard input") : terminal_safe(source);
  }
  fact("Inputs", inputs);
  const ReaderStats& lines = s.lines();
  fact("Lines", num(lines.physical_lines) + " (library " + num(lines.library_lines) + ", host " +
                    num(lines.foreign_lines) + ", joined " + num(lines.joined_lines) +
                    ", unparsed " + num(lines.unparsed_lines) + ")");
  fact("Records", num(s.records()) + " (Abs " + num(s.records(Mode::Abs)) + ", Chn " +
                      num(s.records(Mode::Chn)) + ", Rel " + num(s.records(Mode::Rel)) +
                      ", Ref " + num(s.records(Mode::Ref)) + "), header records " +
                      num(s.header_records()));
  fact("Probe lines", num(s.probe_lines()) + ", start lines " + num(s.start_lines()));
  std::string start = s.process_start_utc().empty() ? "unknown" : terminal_safe(s.process_start_utc());
  // The raw count is added only if the trace gave one, independently of whether the start time
  // itself is known.
  if (s.has_start_seconds()) start += " (" + num(s.start_seconds_since_1601()) + " s since 1601-01-01)";
  fact("Process start (UTC)", start);
  fact("Trace span", trace_span_text(s));
  if (s.has_elapsed()) {
    fact("Process elapsed", num(s.first_elapsed()) + " s to " + num(s.last_elapsed()) + " s");
  }
  peak("Highest working set", s.working_set(), " MB");
  peak("Highest peak working set", s.peak_working_set(), " MB");
  peak("Highest private usage", s.private_usage(), " MB");
  peak("Highest commit (the machine)", s.commit_pages(), " pages");
  peak("Highest memory load (the machine)", s.memory_load(), " %");
  fact("Probe warnings", num(s.warnings()) + " (memory load " + num(s.memory_warnings()) +
                             ", page load " + num(s.page_warnings()) + ")");
  if (s.wrapped_changes() > 0) {
    fact("Wrapped time changes",
         num(s.wrapped_changes()) + " (clock set back; read as negative changes)");
  }
  // Written only now, as a fact added later would have no part in the column widths.
  facts.write(out);

  write_step_tree(out, s);

  if (!s.kept_warnings().empty()) {
    constexpr std::size_t kShown = 20;
    out << "\nProbe warnings\n";
    Table table;
    table.header = {"Line", "Stamp", "Class", "Function", "Information", "Warning"};
    table.right = {true, false, false, false, false, false};
    for (std::size_t i = 0; i < s.kept_warnings().size() && i < kShown; ++i) {
      const Warning& w = s.kept_warnings()[i];
      table.rows.push_back({num(w.line), w.stamp, terminal_safe(w.class_name),
                            terminal_safe(w.function_name), terminal_safe(w.information),
                            terminal_safe(w.text)});
    }
    table.write(out);
    // Counted from the total of warnings, not from the kept ones: a total of 45 gives "(25 more)".
    if (s.warnings() > kShown) out << "  (" << s.warnings() - kShown << " more)\n";
  }
}

}  // namespace zemapcs_report
