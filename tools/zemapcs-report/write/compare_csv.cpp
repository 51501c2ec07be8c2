/*
 * Writes the comparison as rows of 18 cells. The caller of write_row gives the first six, which
 * name the row; side_cells adds four for each side, and write_row the last four about the change.
 * Unlike the HTML table, it also keeps figures that did not change.
 */
#include "write/compare_csv.h"

#include <cstdio>
#include <string>
#include <vector>

#include "write/compare_cells.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// The order here must match the order in which write_compare_csv, side_cells and write_row push
// their cells.
constexpr const char* kHeader =
    "Kind,Step,Thread,Status,Measure,Unit,Base,Base lowest,Base highest,Base runs,New,New lowest,New highest,"
    "New runs,Change,Change %,p,Noise\n";

void side_cells(std::vector<std::string>& cells, const Spread& s, bool micros) {
  // A side without runs still fills its four cells, or the cells after it would slide under the
  // wrong titles.
  if (s.n == 0) {
    cells.insert(cells.end(), {"", "", "", "0"});
    return;
  }
  cells.push_back(csv_figure_text(s.median, micros));
  cells.push_back(csv_figure_text(static_cast<double>(s.low), micros));
  cells.push_back(csv_figure_text(static_cast<double>(s.high), micros));
  cells.push_back(std::to_string(s.n));
}

void write_row(std::ostream& out, std::vector<std::string> cells, const FigureChange& f, bool micros) {
  side_cells(cells, f.base, micros);
  side_cells(cells, f.now, micros);
  char number[32] = "";
  cells.push_back(f.known() ? csv_figure_text(f.change(), micros) : "");  // no "+": a number, not a formula
  if (f.percent()) std::snprintf(number, sizeof number, "%.2f", *f.percent());
  cells.emplace_back(number);
  // Cleared so that a row without p does not repeat the percent left in the buffer.
  number[0] = '\0';
  if (f.p) std::snprintf(number, sizeof number, "%.4f", *f.p);
  cells.emplace_back(number);
  // Empty means that no test was made, which differs from "no", a change tested and not taken for
  // noise.
  cells.emplace_back(!f.p ? "" : f.noise() ? "yes" : "no");
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += ',';
    append_csv_cell(line, cells[i]);
  }
  line += '\n';
  out << line;
}

}  // namespace

void write_compare_csv(std::ostream& out, const Comparison& c) {
  out << kHeader;
  for (std::size_t p = 0; p < kPeakMeasureCount; ++p) {
    const auto peak = static_cast<PeakMeasure>(p);
    write_row(out, {"peak", "", "", "matched", std::string(peak_name(peak)), std::string(peak_unit(peak))},
              c.peaks[p], false);
  }
  for (const StepChange& s : c.steps) {
    std::string path;
    // A path of "a" and "b" becomes "a > b".
    for (std::size_t i = 0; i < s.path.size(); ++i) path += (i ? " > " : "") + s.path[i];
    for (std::size_t m = 0; m < kMeasureCount; ++m) {
      const auto measure = static_cast<Measure>(m);
      write_row(out,
                {"step", path, s.thread, status_text(s.status), std::string(measure_name(measure)),
                 std::string(measure_unit(measure))},
                s.figures[m], measure_in_micros(measure));
    }
  }
}

}  // namespace zemapcs_report
