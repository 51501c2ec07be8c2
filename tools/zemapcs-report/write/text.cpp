/*
 * Prints the summary for reading in a terminal: facts, step tree with its notes, then the
 * unmatched marks, points and warnings that exist. Each section fills a TextTable or wraps its own
 * text, then writes it to the stream at once. The width in the options bounds the layout unless
 * `wide` is set. The step table alone drops whole columns to fit; the later tables rely on their
 * shrinkable columns.
 */
#include "write/text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "write/steps_csv.h"
#include "write/text_escape.h"
#include "write/text_table.h"

namespace zemapcs_report {
namespace {

constexpr std::size_t kShown = kTextListed;

// The width limit of a table, unless every column is asked for.
void fit(TextTable& table, const TextOptions& options) { table.max_width = options.wide ? 0 : options.width; }

std::string num(std::uint64_t v) { return std::to_string(v); }

// The facts, their values wrapped at blanks to fit `width` beside the
// names (a word longer than the room stands alone on its line).
void write_facts(std::ostream& out, const Summary& s, const TextOptions& options) {
  out << "Summary\n";
  std::size_t name_width = 0;
  for (const Fact& fact : s.facts) name_width = std::max(name_width, display_width(fact.name));
  // Two blanks stand before the names and two after the longest: a longest name of 20 puts the
  // values at column 24.
  const std::size_t value_column = 2 + name_width + 2;
  constexpr std::size_t kMinRoom = 30;
  // With less than kMinRoom left beside the names, values are not wrapped at all: for values at
  // column 24, a width of 54 wraps them to 30, while 53 leaves them on one line.
  const std::size_t room =
      options.wide || options.width < value_column + kMinRoom ? SIZE_MAX / 2 : options.width - value_column;
  for (const Fact& fact : s.facts) {
    // Made safe before wrapping, so the wrap measures the text that is printed.
    const std::string wrapped = wrap_text(terminal_safe(fact.value), room, "");
    std::string line = "  " + fact.name + std::string(name_width - display_width(fact.name) + 2, ' ');
    std::size_t begin = 0;
    while (begin < wrapped.size()) {
      // The last line must end in a line break too: without one, `end` would be npos, end + 1
      // would wrap to 0 and the loop would start over.
      const std::size_t end = wrapped.find('\n', begin);
      out << line << wrapped.substr(begin, end - begin) << '\n';
      // Lines after the first carry blanks in place of the name.
      line.assign(value_column, ' ');
      begin = end + 1;
    }
    // The loop prints nothing for an empty value, so the name is printed here, without its
    // padding.
    if (wrapped.empty()) out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

// The widths a column needs for the rows shown.
std::vector<std::size_t> needed_widths(const TextTable& table) {
  // Measured on a copy, which leaves the table's own limit as it is; 0 means no limit.
  TextTable whole = table;
  whole.max_width = 0;
  return whole.column_widths();
}

// Leaves out columns of `table` (column 0 is the step) in drop-rank order
// until it fits `width` with step names of at least kNameFloor code
// points; returns the titles left out.
std::vector<std::string> drop_columns(TextTable& table, std::size_t width) {
  constexpr std::size_t kNameFloor = 40;
  const std::vector<StepColumn>& columns = step_columns();
  std::vector<std::size_t> widths = needed_widths(table);
  std::vector<bool> kept(widths.size(), true);
  // The step column counts for at most kNameFloor, because it can be shrunk afterwards: names 70
  // wide count as 40, names 25 wide as 25.
  auto fits = [&] {
    std::vector<std::size_t> w;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (kept[i]) w.push_back(i == 0 ? std::min(widths[0], kNameFloor) : widths[i]);
    }
    return TextTable::line_width(w) <= width;
  };
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Rank 0 marks a column that is never dropped.
    if (columns[c].drop_rank > 0) order.push_back(c);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return columns[a].drop_rank < columns[b].drop_rank; });
  std::vector<std::string> dropped;
  for (std::size_t c : order) {
    // Tested before each drop, so no more columns go than needed. If the ranked columns run out
    // first, the table is left wider than `width`.
    if (fits()) break;
    // Table column 0 is the step, so figure column c is table column c + 1. The table must
    // therefore hold its figures in the order of step_columns().
    kept[c + 1] = false;
    dropped.emplace_back(columns[c].title);
  }
  // Moves the kept cells to the front in place; `out` never passes `i`, so no cell is overwritten
  // before it is read. Each list passed in needs one cell per entry of `kept`.
  auto keep = [&](auto& cells) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (kept[i]) cells[out++] = cells[i];
    }
    cells.resize(out);
  };
  keep(table.header);
  keep(table.right);
  for (auto& row : table.rows) keep(row);
  return dropped;
}

void write_step_rows(std::ostream& out, const Summary& s, const TextOptions& options) {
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
  const StepSelection selection = select_step_rows(s.steps, options.step_rows);
  // Starting from kNoThread gives the first row that belongs to a thread a heading.
  std::size_t thread = kNoThread;
  for (std::size_t i : selection.rows) {
    const StepRow& row = s.steps[i];
    // Each change of thread starts a heading, so the selected rows of a thread must follow one
    // another, or it would be headed twice.
    if (row.thread != thread && row.thread != kNoThread) {
      // Each thread's tree under its heading.
      std::vector<std::string> heading(table.header.size());
      // The other cells stay empty but must exist, since drop_columns() goes through heading rows
      // like any other.
      heading[0] = terminal_safe(thread_heading(tree, row.thread));
      table.rows.push_back(std::move(heading));
    }
    thread = row.thread;
    // Steps under a thread heading move in one level: depth 2 gets 6 blanks there and 4 without a
    // thread.
    const std::size_t indent = row.thread == kNoThread ? row.depth : row.depth + 1;
    std::vector<std::string> cells{std::string(2 * indent, ' ') + terminal_safe(step_row_name(row))};
    const std::vector<std::string> figures = shown_step_cells(row, thread_cpu);
    cells.insert(cells.end(), figures.begin(), figures.end());
    table.rows.push_back(std::move(cells));
  }
  std::vector<std::string> dropped;
  if (!options.wide) {
    // Columns are dropped first, then the limit lets the step names shrink into what is left.
    // `shrink` is set afterwards because drop_columns() does not adjust it.
    dropped = drop_columns(table, options.width);
    table.max_width = options.width;
    table.shrink = {true};
  }
  table.write(out);
  // The notes are wrapped even when the table is not.
  const std::size_t width = options.wide ? TextOptions::kDefaultWidth : options.width;
  if (!dropped.empty()) {
    std::string note = "(" + num(dropped.size()) + " columns left out to fit " + num(options.width) +
                       " columns: ";
    for (std::size_t i = 0; i < dropped.size(); ++i) note += (i > 0 ? ", " : "") + dropped[i];
    out << wrap_text(note + "; --wide shows every column)", width, "  ");
  }
  // Steps of threads left out whole are counted here, apart from the steps counted by `left_out`
  // below.
  if (selection.threads_left_out > 0) {
    out << wrap_text("(" + num(selection.threads_left_out) + " more threads with " +
                     num(selection.steps_of_threads_left_out) + " steps, lighter than these: --rows all lists "
                     "them; --csv DIR writes every step to DIR/" + kStepsCsvName + ")",
                     width, "  ");
  }
  if (selection.left_out > 0) {
    out << wrap_text("(" + num(selection.left_out) + (selection.left_out == 1 ? " more step" : " more steps") + ", lighter than these: --rows all lists "
                     "them; --csv DIR writes every step to DIR/" + kStepsCsvName + ")",
                     width, "  ");
  }
}

// Each note appears just when its condition arose, so an ordinary trace prints none. They qualify
// the figures of the table above.
void write_tree_notes(std::ostream& out, const StepTree& tree, std::size_t width) {
  if (tree.crossed() > 0) {
    out << "  " << tree.crossed()
        << " steps crossed others (reports from several threads): matched by name, most recent "
           "first\n";
  }
  if (const std::string warning = self_nesting_warning(tree); !warning.empty()) {
    out << wrap_text("(" + terminal_safe(warning) + ")", width, "  ");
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

void write_unmatched(std::ostream& out, const Summary& s, const TextOptions& options) {
  const StepTree& tree = s.step_tree();
  if (tree.unmatched().empty()) return;
  out << "\nUnmatched marks (" << tree.unmatched_in() << " In without Out, " << tree.unmatched_out()
      << " Out without In)\n";
  TextTable table;
  table.header = {"Line", "Stamp", "Mark", "Class", "Function", "Information"};
  table.right = {true, false, false, false, false, false};
  table.shrink = {false, false, false, true, true, true};
  // The input column goes to the front of all three lists, which are matched by position; the rows
  // below add their cell under the same condition.
  if (s.several_inputs()) {
    table.header.insert(table.header.begin(), "Input");
    table.right.insert(table.right.begin(), false);
    table.shrink.insert(table.shrink.begin(), true);
  }
  fit(table, options);
  for (std::size_t i = 0; i < tree.unmatched().size() && i < kShown; ++i) {
    const MarkEntry& e = tree.unmatched()[i];
    // A mark holds an index into the tree's names, not the names themselves.
    const StepTree::Name& name = tree.names()[e.name];
    std::vector<std::string> cells{num(e.line), terminal_safe(e.stamp), e.mark_text,
                                   terminal_safe(name.class_name), terminal_safe(name.function_name),
                                   terminal_safe(e.information)};
    if (s.several_inputs()) cells.insert(cells.begin(), terminal_safe(s.sources()[e.source]));
    table.rows.push_back(std::move(cells));
  }
  table.write(out);
  // Counted from the totals, not from the length of the list. The test keeps the unsigned
  // subtraction from wrapping below 0.
  const std::uint64_t all = tree.unmatched_in() + tree.unmatched_out();
  if (all > kShown) out << "  (" << all - kShown << " more)\n";
}

void write_points(std::ostream& out, const StepTree& tree, const TextOptions& options) {
  if (tree.points_by_name().empty()) return;
  out << "\nPoints (neutral reports)\n";
  TextTable table;
  table.header = {"Class", "Function", "Count"};
  table.right = {false, false, true};
  table.shrink = {true, true, false};
  fit(table, options);
  for (std::size_t i = 0; i < tree.points_by_name().size() && i < kShown; ++i) {
    // Each entry pairs an index into names() with its number of reports.
    const auto& [index, count] = tree.points_by_name()[i];
    const StepTree::Name& name = tree.names()[index];
    table.rows.push_back({terminal_safe(name.class_name), terminal_safe(name.function_name), num(count)});
  }
  table.write(out);
  if (tree.points_by_name().size() > kShown) {
    out << "  (" << tree.points_by_name().size() - kShown << " more names)\n";
  }
}

void write_warnings(std::ostream& out, const TraceSummary& t, const TextOptions& options) {
  if (t.kept_warnings().empty()) return;
  out << "\nProbe warnings\n";
  TextTable table;
  table.header = {"Line", "Stamp", "Class", "Function", "Information", "Warning"};
  table.right = {true, false, false, false, false, false};
  table.shrink = {false, false, true, true, true, true};
  fit(table, options);
  for (std::size_t i = 0; i < t.kept_warnings().size() && i < kShown; ++i) {
    const Warning& w = t.kept_warnings()[i];
    table.rows.push_back({num(w.line), w.stamp, terminal_safe(w.class_name),
                          terminal_safe(w.function_name), terminal_safe(w.information),
                          terminal_safe(w.text)});
  }
  table.write(out);
  // warnings() is the full count, while kept_warnings() holds the entries that can be listed.
  if (t.warnings() > kShown) out << "  (" << t.warnings() - kShown << " more)\n";
}

}  // namespace

void write_text(std::ostream& out, const Summary& s, const TextOptions& options) {
  write_facts(out, s, options);
  out << "\nStep tree (In and Out reports of the same class and function, heaviest first;\n"
         "  total and largest: from In to Out; self: without the steps inside)\n";
  write_step_rows(out, s, options);
  // Notes need a finite width, so `wide` falls back to the default one here, as in
  // write_step_rows().
  write_tree_notes(out, s.step_tree(), options.wide ? TextOptions::kDefaultWidth : options.width);
  write_unmatched(out, s, options);
  write_points(out, s.step_tree(), options);
  write_warnings(out, s.trace(), options);
}

}  // namespace zemapcs_report
