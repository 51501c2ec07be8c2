// The summary, the step tree and the probe's warnings as aligned text, for
// a terminal. Every text from the trace goes through terminal_safe().
//
// Its size does not grow with the trace: the step table lists the
// heaviest steps of each tree (see select_step_rows) and every other list
// a fixed number of entries, each with a count of the rest. The step
// table fits `width`: names are abbreviated from the middle and, before
// that, columns left out in the order of StepColumn::drop_rank (self
// figures first); a line names the ones left out.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>

#include "model/step_rows.h"
#include "model/summary.h"

namespace zemapcs_report {

struct TextOptions {
  static constexpr std::size_t kDefaultWidth = 120;
  std::size_t width = kDefaultWidth;  // code points per line of the step table
  bool wide = false;                  // every column, however wide
  std::optional<std::size_t> step_rows = kDefaultStepRows;  // per tree; nullopt: all
};

// Entries listed of the unmatched marks, the points and the warnings.
inline constexpr std::size_t kTextListed = 20;

void write_text(std::ostream& out, const Summary& summary, const TextOptions& options);
inline void write_text(std::ostream& out, const Summary& summary) { write_text(out, summary, TextOptions{}); }

}  // namespace zemapcs_report
