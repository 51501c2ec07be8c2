// Which rows of the step table a bounded listing shows: per thread's tree,
// the heaviest steps (by inclusive working set, then duration), each with
// the steps it lies in, so the tree still reads; and the heaviest threads
// (by their heaviest step). The cost between steps is always shown with
// its tree.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "model/step_table.h"

namespace zemapcs_report {

// Steps listed per tree, and trees (threads) listed, by default.
inline constexpr std::size_t kDefaultStepRows = 30;
inline constexpr std::size_t kMaxThreadsListed = 16;

struct StepSelection {
  std::vector<std::size_t> rows;  // indices into the table, in its order
  std::size_t left_out = 0;       // steps of the listed trees not among them
  std::size_t threads_left_out = 0;        // trees not listed at all
  std::size_t steps_of_threads_left_out = 0;  // and their steps
};

// The rows to show when at most `limit` steps are listed per tree (nullopt:
// all, and every tree). A step chosen for its weight brings its ancestors,
// which count towards the limit too; a tree's listing stops once its limit
// is reached, so it never holds more than `limit` steps plus the ancestors
// of the last one chosen.
StepSelection select_step_rows(const std::vector<StepRow>& rows, std::optional<std::size_t> limit);

}  // namespace zemapcs_report
