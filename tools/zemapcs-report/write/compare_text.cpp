/*
 * Prints the comparison for a terminal: a heading, the count of steps by status, the table of
 * peaks, then a table or a "no change" line per measure. Each table is built in full before
 * write_fitted measures it, since the room for names depends on the widest figures. Labels and
 * step names go through terminal_safe before they are printed.
 */
#include "write/compare_text.h"

#include <algorithm>

#include "write/compare_cells.h"
#include "write/text_escape.h"
#include "write/text_table.h"

namespace zemapcs_report {
namespace {

std::string runs_text(std::size_t n, const std::vector<std::string>& labels) {
  std::string text = std::to_string(n) + (n == 1 ? " run" : " runs") + " (";
  // At most three labels are shown: five runs a to e give "5 runs (a, b, c, ...)".
  for (std::size_t i = 0; i < labels.size() && i < 3; ++i) text += (i ? ", " : "") + terminal_safe(labels[i]);
  if (labels.size() > 3) text += ", ...";
  return text + ")";
}

// `name` cut to `width` code points, "..." at its end when cut.
std::string fitted(const std::string& name, std::size_t width) {
  // Below 4 columns there is no room for a character and the three dots, so the name stays whole.
  if (display_width(name) <= width || width < 4) return name;
  std::string out;
  std::size_t points = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // UTF-8 continuation bytes (10xxxxxx) are not counted, and the loop stops only at the first
    // byte of a character, so none is cut in half. With a width of 12, nine characters and "..."
    // remain.
    if ((byte & 0xc0) != 0x80 && ++points > width - 3) break;
    out += name[i];
  }
  return out + "...";
}

std::vector<std::string> row_cells(const std::string& name, const FigureChange& f, bool micros) {
  return {name, spread_text(f.base, micros), spread_text(f.now, micros), change_text(f, micros), percent_text(f)};
}

// Fits the first column so that the table is at most `width` wide.
void write_fitted(std::ostream& out, TextTable table, std::size_t width) {
  std::size_t others = 0;
  for (std::size_t c = 1; c < table.header.size(); ++c) {
    std::size_t w = display_width(table.header[c]);
    // Each row must have as many cells as the header, since they are read by the header's index.
    for (const auto& row : table.rows) w = std::max(w, display_width(row[c]));
    others += w + 2;
  }
  // With 40 columns taken by the others, a width of 80 leaves 40 for names. At a width of 50 the
  // names still get 12, and the table runs past the width. The comparison also keeps the
  // subtraction from wrapping.
  const std::size_t first = width > others + 12 ? width - others : 12;
  for (auto& row : table.rows) row[0] = fitted(row[0], first);
  table.write(out);
}

void write_measure(std::ostream& out, const Comparison& c, Measure m, std::size_t width) {
  const bool micros = measure_in_micros(m);
  TextTable table;
  table.header = {shown_title(m), "base", "new", "change", "%"};
  table.right = {false, true, true, true, true};
  for (const StepChange& s : c.steps) {
    const FigureChange& f = s.figure(m);
    if (f.base.n == 0 && f.now.n == 0) continue;
    // A matched step is left out only if its range is the same too, so a change of 0 with a wider
    // or narrower spread still shows. New and gone steps stay even at 0.
    if (s.status == StepStatus::Matched && f.known() && f.change() == 0 && f.base.low == f.now.low &&
        f.base.high == f.now.high) {
      continue;
    }
    std::string name = terminal_safe(step_display_name(s.thread, s.path));
    if (s.status != StepStatus::Matched) name += " (" + status_text(s.status) + ")";
    table.rows.push_back(row_cells(name, f, micros));
  }
  out << '\n';
  if (table.rows.empty()) {
    out << shown_title(m) << ": no change\n";
    return;
  }
  write_fitted(out, std::move(table), width);
}

}  // namespace

void write_compare_text(std::ostream& out, const Comparison& c, std::size_t width) {
  out << "Comparison of " << runs_text(c.base_runs, c.base_labels) << " with "
      << runs_text(c.new_runs, c.new_labels) << "\n";
  if (c.noise_estimate) {
    out << "  medians, [lowest-highest] of the runs; \"~\" marks a change not told apart from noise\n"
           "  (Mann-Whitney U test, two-sided, p > 0.05)\n";
  } else {
    out << "  no noise estimate: fewer than " << kMinRunsForNoise
        << " runs a side, so every change counts (also for --fail-on-growth)\n";
  }
  std::size_t matched = 0, added = 0, gone = 0;
  for (const StepChange& s : c.steps) {
    (s.status == StepStatus::Matched ? matched : s.status == StepStatus::New ? added : gone)++;
  }
  out << "  steps: " << matched << " matched, " << added << " new, " << gone << " gone\n\n";
  TextTable peaks;
  peaks.header = {"Peak", "base", "new", "change", "%"};
  peaks.right = {false, true, true, true, true};
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    peaks.rows.push_back(row_cells(std::string(peak_title(static_cast<PeakMeasure>(p))), c.peaks[p], false));
  }
  write_fitted(out, std::move(peaks), width);
  for (Measure m : {Measure::WorkingSet, Measure::SelfWorkingSet, Measure::PrivateUsage, Measure::PageFaults,
                    Measure::Cpu, Measure::Duration, Measure::Count}) {
    write_measure(out, c, m, width);
  }
}

void write_growth_trips(std::ostream& out, const std::vector<GrowthTrip>& trips) {
  for (const GrowthTrip& t : trips) {
    // The bounds have their own enum, so the measures held in microseconds are named here instead
    // of asking measure_in_micros.
    const bool micros = t.measure == GateMeasure::Cpu || t.measure == GateMeasure::Duration;
    out << "zemapcs-report: " << terminal_safe(t.what) << ": " << gate_measure_name(t.measure) << " grew by "
        << change_text(t.change, micros) << " (" << percent_text(t.change) << "), past "
        << figure_text(t.bound_percent, false) << "%\n";
  }
}

}  // namespace zemapcs_report
