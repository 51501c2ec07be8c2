#include "model/step_table.h"

namespace zemapcs_report {

const std::vector<std::string_view>& step_table_titles() {
  static const std::vector<std::string_view> kTitles = {
      "Count",
      "Crossed",
      "Duration total s",
      "Duration largest s",
      "Duration self s",
      "Duration in whole seconds",
      "Working set total MB",
      "Working set largest MB",
      "Working set self MB",
      "Private total MB",
      "Private largest MB",
      "Private self MB",
      "Page faults total",
      "Page faults largest",
      "Page faults self",
      "CPU total s",
      "CPU largest s",
      "CPU self s",
  };
  return kTitles;
}

std::string seconds_text(std::int64_t micros, int digits) {
  const bool negative = micros < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 1000000);
  if (digits > 0) {
    std::string fraction = std::to_string(magnitude % 1000000);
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
  std::string fraction = std::to_string(magnitude % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

namespace {
// The three CPU columns (total, largest, self) are the last of the table.
constexpr std::size_t kCpuColumns = 3;
constexpr std::string_view kThreadCpuTitles[kCpuColumns] = {"CPU total ms", "CPU largest ms",
                                                            "CPU self ms"};
}  // namespace

std::vector<std::string_view> shown_step_titles(bool thread_cpu) {
  std::vector<std::string_view> titles = step_table_titles();
  if (thread_cpu) {
    titles.resize(titles.size() - kCpuColumns);
    titles.insert(titles.end(), std::begin(kThreadCpuTitles), std::end(kThreadCpuTitles));
  }
  return titles;
}

std::vector<std::string> shown_step_cells(const StepRow& row, bool thread_cpu) {
  std::vector<std::string> cells = row.cells;
  if (thread_cpu && cells.size() >= kCpuColumns) {
    cells.resize(cells.size() - kCpuColumns);
    cells.insert(cells.end(), row.thread_cpu_ms.begin(), row.thread_cpu_ms.end());
  }
  return cells;
}

std::string thread_title(const ThreadInfo& thread, bool with_process) {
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
    if (first && (t.process_id != first->process_id || t.source != first->source)) return true;
    if (!first) first = &t;
  }
  return false;
}

std::string thread_heading(const StepTree& tree, std::size_t thread) {
  return "Thread " + thread_title(tree.threads()[thread], several_processes(tree));
}

std::string step_row_name(const StepRow& row) {
  if (row.between) return "(between steps)";
  return row.class_name + ":" + row.function_name;
}

std::vector<StepRow> step_table(const StepTree& tree) {
  std::vector<StepRow> rows;
  tree.visit([&](const StepNode& n) {
    StepRow row;
    row.depth = n.depth;
    row.between = n.between;
    if (!n.between) {
      row.class_name = tree.names()[n.name].class_name;
      row.function_name = tree.names()[n.name].function_name;
    }
    row.whole_seconds = n.duration.whole_seconds;
    row.thread = n.thread;
    if (n.thread != kNoThread) {
      const ThreadInfo& thread = tree.threads()[n.thread];
      row.thread_id = std::to_string(thread.thread_id);
      row.thread_name = thread.name.empty() ? row.thread_id : thread.name;
    }
    const CostFigure& cpu = n.thread_cpu_micros;
    row.thread_cpu_ms = {cpu.count ? millis_text(cpu.total) : std::string(kUnknownCell),
                         cpu.count ? millis_text(cpu.largest) : std::string(kUnknownCell),
                         cpu.self_count ? millis_text(cpu.self_total) : std::string(kUnknownCell)};
    auto& cells = row.cells;
    cells.push_back(std::to_string(n.count));
    cells.push_back(std::to_string(n.crossed));
    const std::string unknown(kUnknownCell);
    const CostFigure& d = n.duration.micros;
    const int digits = n.duration.whole_seconds ? 0 : n.duration.fraction_digits;
    cells.push_back(d.count ? seconds_text(d.total, digits) : unknown);
    cells.push_back(d.count ? seconds_text(d.largest, digits) : unknown);
    cells.push_back(d.self_count ? seconds_text(d.self_total, digits) : unknown);
    cells.push_back(d.count ? (n.duration.whole_seconds ? "yes" : "no") : unknown);
    for (Cost c : {Cost::WorkingSet, Cost::PrivateUsage, Cost::PageFaults, Cost::CpuSeconds}) {
      const CostFigure& f = n.cost(c);
      cells.push_back(f.count ? std::to_string(f.total) : unknown);
      cells.push_back(f.count ? std::to_string(f.largest) : unknown);
      cells.push_back(f.self_count ? std::to_string(f.self_total) : unknown);
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

}  // namespace zemapcs_report
