// The statistics of a comparison of repeated runs: the median with its
// range, and the Mann-Whitney U test of whether two sets of runs differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemapcs_report {

struct Spread {
  std::size_t n = 0;
  double median = 0;  // the mean of the middle two for an even n
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// The spread of `values`; n 0 for none.
Spread spread_of(std::vector<std::int64_t> values);

// Runs a side needs before a change can be told from noise: with 3 a side
// the smallest two-sided p of the U test is 0.1, with 4 it is 2/70 = 0.029.
inline constexpr std::size_t kMinRunsForNoise = 4;
inline constexpr double kSignificance = 0.05;  // a change with p <= this is significant

// Two-sided p-value of the Mann-Whitney U test (Wilcoxon rank-sum) of `a`
// against `b`. Ties take their mean rank. Exact for up to kExactLimit values
// in all: the share of all ways to split the pooled ranks into groups of
// the two sizes whose rank sum lies as far from the middle, in either tail,
// as the one observed (with ties this is the exact conditional test). Above
// that, the normal approximation with the tie correction of the variance
// and a continuity correction. 1 when either side is empty.
double mann_whitney_p(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
inline constexpr std::size_t kExactLimit = 40;

}  // namespace zemapcs_report
