#include "write/text.h"

#include <vector>

#include "write/text_escape.h"
#include "write/text_table.h"

namespace zemapcs_report {
namespace {

// Rows shown of the unmatched marks, the points and the warnings.
constexpr std::size_t kShown = 20;

std::string num(std::uint64_t v) { return std::to_string(v); }

void write_facts(std::ostream& out, const Summary& s) {
  TextTable facts;
  facts.header = {"Summary", ""};
  facts.right = {false, false};
  for (const Fact& fact : s.facts) facts.rows.push_back({"  " + fact.name, terminal_safe(fact.value)});
  facts.write(out);
}

void write_step_rows(std::ostream& out, const Summary& s) {
  if (s.steps.empty()) {
    out << "  no steps: no In and Out reports of the same class and function\n";
    return;
  }
  const StepTree& tree = s.step_tree();
  const bool thread_cpu = tree.has_thread_records();
  TextTable table;
  table.header = {"Step"};
  table.right = {false};
  for (std::string_view title : shown_step_titles(thread_cpu)) {
    table.header.emplace_back(title);
    table.right.push_back(true);
  }
  std::size_t thread = kNoThread;
  for (const StepRow& row : s.steps) {
    if (row.thread != thread && row.thread != kNoThread) {
      // Each thread's tree under its heading.
      std::vector<std::string> heading(table.header.size());
      heading[0] = terminal_safe(thread_heading(tree, row.thread));
      table.rows.push_back(std::move(heading));
    }
    thread = row.thread;
    const std::size_t indent = row.thread == kNoThread ? row.depth : row.depth + 1;
    std::vector<std::string> cells{std::string(2 * indent, ' ') + terminal_safe(step_row_name(row))};
    const std::vector<std::string> figures = shown_step_cells(row, thread_cpu);
    cells.insert(cells.end(), figures.begin(), figures.end());
    table.rows.push_back(std::move(cells));
  }
  table.write(out);
}

void write_tree_notes(std::ostream& out, const StepTree& tree) {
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
}

void write_unmatched(std::ostream& out, const Summary& s) {
  const StepTree& tree = s.step_tree();
  if (tree.unmatched().empty()) return;
  out << "\nUnmatched marks (" << tree.unmatched_in() << " In without Out, " << tree.unmatched_out()
      << " Out without In)\n";
  TextTable table;
  table.header = {"Line", "Stamp", "Mark", "Class", "Function", "Information"};
  table.right = {true, false, false, false, false, false};
  if (s.several_inputs()) {
    table.header.insert(table.header.begin(), "Input");
    table.right.insert(table.right.begin(), false);
  }
  for (std::size_t i = 0; i < tree.unmatched().size() && i < kShown; ++i) {
    const MarkEntry& e = tree.unmatched()[i];
    const StepTree::Name& name = tree.names()[e.name];
    std::vector<std::string> cells{num(e.line), terminal_safe(e.stamp), e.mark_text,
                                   terminal_safe(name.class_name), terminal_safe(name.function_name),
                                   terminal_safe(e.information)};
    if (s.several_inputs()) cells.insert(cells.begin(), terminal_safe(s.sources()[e.source]));
    table.rows.push_back(std::move(cells));
  }
  table.write(out);
  const std::uint64_t all = tree.unmatched_in() + tree.unmatched_out();
  if (all > kShown) out << "  (" << all - kShown << " more)\n";
}

void write_points(std::ostream& out, const StepTree& tree) {
  if (tree.points_by_name().empty()) return;
  out << "\nPoints (neutral reports)\n";
  TextTable table;
  table.header = {"Class", "Function", "Count"};
  table.right = {false, false, true};
  for (std::size_t i = 0; i < tree.points_by_name().size() && i < kShown; ++i) {
    const auto& [index, count] = tree.points_by_name()[i];
    const StepTree::Name& name = tree.names()[index];
    table.rows.push_back({terminal_safe(name.class_name), terminal_safe(name.function_name), num(count)});
  }
  table.write(out);
  if (tree.points_by_name().size() > kShown) {
    out << "  (" << tree.points_by_name().size() - kShown << " more names)\n";
  }
}

void write_warnings(std::ostream& out, const TraceSummary& t) {
  if (t.kept_warnings().empty()) return;
  out << "\nProbe warnings\n";
  TextTable table;
  table.header = {"Line", "Stamp", "Class", "Function", "Information", "Warning"};
  table.right = {true, false, false, false, false, false};
  for (std::size_t i = 0; i < t.kept_warnings().size() && i < kShown; ++i) {
    const Warning& w = t.kept_warnings()[i];
    table.rows.push_back({num(w.line), w.stamp, terminal_safe(w.class_name),
                          terminal_safe(w.function_name), terminal_safe(w.information),
                          terminal_safe(w.text)});
  }
  table.write(out);
  if (t.warnings() > kShown) out << "  (" << t.warnings() - kShown << " more)\n";
}

}  // namespace

void write_text(std::ostream& out, const Summary& s) {
  write_facts(out, s);
  out << "\nStep tree (In and Out reports of the same class and function, heaviest first;\n"
         "  total and largest: from In to Out; self: without the steps inside)\n";
  write_step_rows(out, s);
  write_tree_notes(out, s.step_tree());
  write_unmatched(out, s);
  write_points(out, s.step_tree());
  write_warnings(out, s.trace());
}

}  // namespace zemapcs_report
