/*
 * Flattens the step tree into table rows and formats their figures as text. step_table() walks the
 * tree once and fills each row's plain and shown cells side by side. Cells carry no title, so the
 * order in which they are appended has to match step_columns(), which also supplies both sets of
 * titles. The two weight totals are stored as numbers beside the texts, for choosing rows later.
 */
#include "model/step_table.h"

#include "model/units.h"

namespace zemapcs_report {

const std::vector<StepColumn>& step_columns() {
  // A column added or moved here needs the same change in step_table() and its helpers, which
  // append cells by position. The nonzero drop ranks run from 1 to 15 without a repeat, so the
  // order of dropping is definite: "WS self" goes first and "Private" last.
  static const std::vector<StepColumn> kColumns = {
      {"Count", "Count", 0},
      {"Crossed", "Crossed", 7},
      {"Duration total s", "Duration", 0},
      {"Duration largest s", "Longest", 12},
      {"Duration self s", "Self time", 5},
      {"Duration in whole seconds", "Whole s", 6},
      {"Working set total MB", "Working set", 0},
      {"Working set largest MB", "WS largest", 11},
      {"Working set self MB", "WS self", 1},
      {"Private total MB", "Private", 15},
      {"Private largest MB", "Priv. largest", 10},
      {"Private self MB", "Priv. self", 2},
      {"Page faults total", "Faults", 13},
      {"Page faults largest", "Faults largest", 8},
      {"Page faults self", "Faults self", 3},
      {"CPU total s", "CPU", 14},
      {"CPU largest s", "CPU largest", 9},
      {"CPU self s", "CPU self", 4},
  };
  return kColumns;
}

const std::vector<std::string_view>& step_table_titles() {
  static const std::vector<std::string_view> kTitles = [] {
    std::vector<std::string_view> t;
    for (const StepColumn& c : step_columns()) t.push_back(c.csv_title);
    return t;
  }();
  return kTitles;
}

std::string seconds_text(std::int64_t micros, int digits) {
  const bool negative = micros < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit an int64_t.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 1000000);
  if (digits > 0) {
    std::string fraction = std::to_string(magnitude % 1000000);
    // Leading zeros are put back before the cut: 50000 micros is "050000", and two digits of it
    // give "0.05". Further digits are cut off, not rounded, so 1999999 with two digits is "1.99".
    fraction.insert(0, 6 - fraction.size(), '0');
    text += '.';
    text += fraction.substr(0, static_cast<std::size_t>(digits > 6 ? 6 : digits));
  }
  return text;
}

std::string millis_text(std::int64_t micros) {
  const bool negative = micros < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  // Without the padding 40044 would read "40.44" instead of "40.044".
  std::string fraction = std::to_string(magnitude % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

namespace {
// The three CPU columns (total, largest, self) are the last of the table.
constexpr std::size_t kCpuColumns = 3;
}  // namespace

std::vector<std::string_view> shown_step_titles(bool /*thread_cpu*/) {
  // The shown cells carry their unit, so the titles are the same for the
  // process's CPU seconds and the thread's CPU time.
  std::vector<std::string_view> titles;
  for (const StepColumn& column : step_columns()) titles.push_back(column.title);
  return titles;
}

std::vector<std::string> shown_step_cells(const StepRow& row, bool thread_cpu) {
  std::vector<std::string> cells = row.shown;
  // This relies on the process's CPU cells having been appended last. A row with fewer cells than
  // that is returned as it is.
  if (thread_cpu && cells.size() >= kCpuColumns) {
    cells.resize(cells.size() - kCpuColumns);
    cells.insert(cells.end(), row.thread_cpu_shown.begin(), row.thread_cpu_shown.end());
  }
  return cells;
}

std::string thread_title(const ThreadInfo& thread, bool with_process) {
  // A named thread opens a bracket here that is closed at the end: "io (thread 12, process 7)",
  // but "thread 12, process 7" without a name.
  std::string title = thread.name.empty() ? "thread " : thread.name + " (thread ";
  title += std::to_string(thread.thread_id);
  if (with_process) title += ", process " + std::to_string(thread.process_id);
  if (!thread.name.empty()) title += ')';
  return title;
}

bool several_processes(const StepTree& tree) {
  const ThreadInfo* first = nullptr;
  for (const ThreadInfo& t : tree.threads()) {
    if (!t.known) continue;
    // Comparing with the first known thread is enough: if any two differ, at least one of them
    // differs from it. Equal process ids from different sources count as separate processes.
    if (first && (t.process_id != first->process_id || t.source != first->source)) return true;
    if (!first) first = &t;
  }
  return false;
}

std::string thread_heading(const StepTree& tree, std::size_t thread) {
  // `thread` must be an index into tree.threads(); it is not checked here, so a row without a
  // thread needs its own heading.
  return "Thread " + thread_title(tree.threads()[thread], several_processes(tree));
}

std::string step_row_name(const StepRow& row) {
  if (row.between) return "(between steps)";
  return row.class_name + ":" + row.function_name;
}

namespace {

// Appends one figure to both cell lists.
void add_cell(StepRow& row, bool known, const std::string& plain, const std::string& shown) {
  // Both lists grow together even for an unknown figure, which keeps each cell under its title.
  const std::string unknown(kUnknownCell);
  row.cells.push_back(known ? plain : unknown);
  row.shown.push_back(known ? shown : unknown);
}

void add_duration_cells(StepRow& row, const DurationFigure& duration) {
  const CostFigure& d = duration.micros;
  const bool whole = duration.whole_seconds;
  // Durations that came in whole seconds get no decimals, so the text claims no more precision
  // than the trace had.
  const int digits = whole ? 0 : duration.fraction_digits;
  add_cell(row, d.count > 0, seconds_text(d.total, digits), human_duration(d.total, whole));
  add_cell(row, d.count > 0, seconds_text(d.largest, digits), human_duration(d.largest, whole));
  // The self figure has a count of its own, so it can be unknown while the total is known, or the
  // reverse.
  add_cell(row, d.self_count > 0, seconds_text(d.self_total, digits), human_duration(d.self_total, whole));
  add_cell(row, d.count > 0, whole ? "yes" : "no", whole ? "yes" : "no");
  // Left at its lowest value when unknown, so that such a step does not rank as if it had taken
  // zero time.
  if (d.count > 0) row.duration_total_micros = d.total;
}

void add_cost_cells(StepRow& row, Cost c, const CostFigure& f) {
  auto shown = [c](std::int64_t v) {
    switch (c) {
      case Cost::WorkingSet:
      case Cost::PrivateUsage: return human_megabytes(v);
      // The figure is in seconds while human_duration() is given microseconds, hence the factor;
      // the plain cell keeps the seconds.
      case Cost::CpuSeconds: return human_duration(v * 1000000, true);
      case Cost::PageFaults: break;
    }
    return std::to_string(v);
  };
  add_cell(row, f.count > 0, std::to_string(f.total), shown(f.total));
  add_cell(row, f.count > 0, std::to_string(f.largest), shown(f.largest));
  add_cell(row, f.self_count > 0, std::to_string(f.self_total), shown(f.self_total));
  if (c == Cost::WorkingSet && f.count > 0) row.working_set_total = f.total;
}

}  // namespace

std::vector<StepRow> step_table(const StepTree& tree) {
  std::vector<StepRow> rows;
  std::vector<std::size_t> open;  // the rows of the path to the current one, by depth
  tree.visit([&](const StepNode& n) {
    StepRow row;
    row.depth = n.depth;
    row.between = n.between;
    if (!n.between) {
      row.class_name = tree.names()[n.name].class_name;
      row.function_name = tree.names()[n.name].function_name;
    }
    // Cuts the path back to this node's ancestors, which works because a parent is visited before
    // its children. For depths 0, 1, 2, 1 the path before the fourth node is rows 0, 1, 2; it is
    // cut to row 0, which becomes the parent, and then row 3 is added.
    open.resize(n.depth);
    row.parent = n.depth > 0 && n.depth <= open.size() ? open[n.depth - 1] : StepRow::kNoParent;
    // rows.size() is the index this row will have, as it is appended only at the end of the visit.
    open.push_back(rows.size());
    row.whole_seconds = n.duration.whole_seconds;
    row.thread = n.thread;
    // Steps without a thread record keep an empty id and name.
    if (n.thread != kNoThread) {
      const ThreadInfo& thread = tree.threads()[n.thread];
      row.thread_id = std::to_string(thread.thread_id);
      row.thread_name = thread.name.empty() ? row.thread_id : thread.name;
    }
    const CostFigure& cpu = n.thread_cpu_micros;
    // Kept apart from `cells`, which hold the process's CPU seconds; shown_step_cells() swaps in
    // the shown form of these when asked.
    row.thread_cpu_ms = {cpu.count ? millis_text(cpu.total) : std::string(kUnknownCell),
                         cpu.count ? millis_text(cpu.largest) : std::string(kUnknownCell),
                         cpu.self_count ? millis_text(cpu.self_total) : std::string(kUnknownCell)};
    row.thread_cpu_shown = {cpu.count ? human_duration(cpu.total) : std::string(kUnknownCell),
                            cpu.count ? human_duration(cpu.largest) : std::string(kUnknownCell),
                            cpu.self_count ? human_duration(cpu.self_total) : std::string(kUnknownCell)};
    const std::string count = std::to_string(n.count);
    const std::string crossed = std::to_string(n.crossed);
    add_cell(row, true, count, count);
    add_cell(row, true, crossed, crossed);
    add_duration_cells(row, n.duration);
    // The costs must come in the order of their column groups, with CPU last.
    for (Cost c : {Cost::WorkingSet, Cost::PrivateUsage, Cost::PageFaults, Cost::CpuSeconds}) {
      add_cost_cells(row, c, n.cost(c));
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

}  // namespace zemapcs_report
