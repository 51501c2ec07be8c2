/*
 * Picks the rows of a bounded step listing in three passes over the table. The steps are first
 * sorted by weight, then tallied per thread to decide which trees are listed at all, then marked
 * heaviest first together with their ancestors. The result is read off in table order, so the sort
 * decides only what is shown, not where it stands.
 */
#include "model/step_rows.h"

#include <algorithm>
#include <map>

namespace zemapcs_report {
namespace {

// Heaviest first: inclusive working set, then duration, then table order.
bool heavier(const StepRow& a, std::size_t ia, const StepRow& b, std::size_t ib) {
  // A total left at INT64_MIN, the mark of an unknown figure, sorts behind the known ones. The row
  // index as the last key leaves no two rows equal, so the selection is the same on each run.
  if (a.working_set_total != b.working_set_total) return a.working_set_total > b.working_set_total;
  if (a.duration_total_micros != b.duration_total_micros) {
    return a.duration_total_micros > b.duration_total_micros;
  }
  return ia < ib;
}

struct TreeTally {
  std::size_t heaviest = StepRow::kNoParent;  // its heaviest step's row
  std::size_t steps = 0;                      // all its steps
  std::size_t shown = 0;                      // steps chosen so far
  bool listed = true;
};

// The trees by thread, all but the kMaxThreadsListed heaviest unlisted
// when there is a limit.
std::map<std::size_t, TreeTally> tally_trees(const std::vector<StepRow>& rows, const std::vector<std::size_t>& order,
                                             bool limited) {
  std::map<std::size_t, TreeTally> trees;
  for (std::size_t i : order) {
    TreeTally& tree = trees[rows[i].thread];
    if (tree.heaviest == StepRow::kNoParent) tree.heaviest = i;  // `order` is heaviest first
    ++tree.steps;
  }
  if (!limited || trees.size() <= kMaxThreadsListed) return trees;
  std::vector<TreeTally*> by_weight;
  by_weight.reserve(trees.size());
  // Pointers into a std::map stay valid while nothing is erased, so unlisting through them below
  // changes `trees` itself.
  for (auto& [thread, tree] : trees) by_weight.push_back(&tree);
  std::sort(by_weight.begin(), by_weight.end(), [&](const TreeTally* a, const TreeTally* b) {
    return heavier(rows[a->heaviest], a->heaviest, rows[b->heaviest], b->heaviest);
  });
  for (std::size_t t = kMaxThreadsListed; t < by_weight.size(); ++t) by_weight[t]->listed = false;
  return trees;
}

}  // namespace

StepSelection select_step_rows(const std::vector<StepRow>& rows, std::optional<std::size_t> limit) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].between) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return heavier(rows[a], a, rows[b], b); });
  std::map<std::size_t, TreeTally> trees = tally_trees(rows, order, limit.has_value());

  std::vector<bool> shown(rows.size(), false);
  for (std::size_t i : order) {
    TreeTally& tree = trees[rows[i].thread];
    if (!tree.listed || (limit && tree.shown >= *limit)) continue;
    // The climb can stop at a row already shown, because its ancestors were marked along with it;
    // this also keeps a shared ancestor from counting twice. With a limit of 2 and one step shown,
    // a step whose parent is still unmarked adds two and ends at 3.
    for (std::size_t r = i; r != StepRow::kNoParent && !shown[r]; r = rows[r].parent) {
      shown[r] = true;
      ++tree.shown;
    }
  }
  StepSelection selection;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto tree = trees.find(rows[i].thread);
    // A thread with nothing but between rows has no tally, and those rows are kept.
    const bool listed = tree == trees.end() || tree->second.listed;
    if (shown[i] || (rows[i].between && listed)) selection.rows.push_back(i);
  }
  for (const auto& [thread, tree] : trees) {
    if (tree.listed) {
      selection.left_out += tree.steps - tree.shown;
    } else {
      ++selection.threads_left_out;
      selection.steps_of_threads_left_out += tree.steps;
    }
  }
  return selection;
}

}  // namespace zemapcs_report
