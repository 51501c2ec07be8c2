/*
 * Summarises repeated runs and tests whether two sets of them differ. The test pools both sets,
 * ranks the values, adds up the ranks of `a` and turns that sum into a p-value, by counting for
 * small inputs and by a normal curve for larger ones. Rank sums stay doubled on the way, and only
 * the normal branch halves them again. Nothing is kept between calls.
 */
#include "model/stats.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zemapcs_report {
namespace {

// Ranks of the pooled values, doubled so that mean ranks of ties stay whole
// numbers; the first a.size() belong to `a`. Also the tie term sum(t^3 - t).
struct PooledRanks {
  std::vector<std::int64_t> doubled;
  double tie_term = 0;
};

PooledRanks pooled_ranks(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  std::vector<std::pair<std::int64_t, std::size_t>> pooled;
  pooled.reserve(a.size() + b.size());
  // The second member is the value's place in `a` followed by `b`, so a rank finds its way back
  // after the sort.
  for (std::size_t i = 0; i < a.size(); ++i) pooled.emplace_back(a[i], i);
  for (std::size_t i = 0; i < b.size(); ++i) pooled.emplace_back(b[i], a.size() + i);
  std::sort(pooled.begin(), pooled.end());
  PooledRanks ranks;
  ranks.doubled.assign(pooled.size(), 0);
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j < pooled.size() && pooled[j].first == pooled[i].first) ++j;
    // Ranks i+1 .. j share their mean (i+1+j)/2; doubled: i+1+j.
    for (std::size_t k = i; k < j; ++k) {
      // With a = {5, 7} and b = {5, 9}, the two fives have i = 0 and j = 2 and get 3 each; 7 gets
      // 6 and 9 gets 8.
      ranks.doubled[pooled[k].second] = static_cast<std::int64_t>(i + 1 + j);
    }
    const double t = static_cast<double>(j - i);
    ranks.tie_term += t * t * t - t;
    i = j;
  }
  return ranks;
}

// ways[k][s]: the number of ways to choose k of the pooled ranks with
// doubled sum s.
std::vector<std::vector<double>> rank_sum_ways(const std::vector<std::int64_t>& doubled,
                                               std::size_t k_max) {
  std::int64_t total = 0;
  for (std::int64_t r : doubled) total += r;
  std::vector<std::vector<double>> ways(k_max + 1,
                                        std::vector<double>(static_cast<std::size_t>(total) + 1, 0));
  ways[0][0] = 1;
  for (std::int64_t r : doubled) {
    const auto rank = static_cast<std::size_t>(r);
    // k runs downwards so that ways[k - 1] does not include this rank yet; upwards, one rank could
    // be chosen twice.
    for (std::size_t k = k_max; k >= 1; --k) {
      for (std::size_t s = ways[k].size(); s-- > rank;) ways[k][s] += ways[k - 1][s - rank];
    }
  }
  return ways;
}

double exact_p(const PooledRanks& ranks, std::size_t n_a, std::int64_t observed) {
  const auto ways = rank_sum_ways(ranks.doubled, n_a);
  double all = 0, at_most = 0, at_least = 0;
  for (std::size_t s = 0; s < ways[n_a].size(); ++s) {
    const double w = ways[n_a][s];
    all += w;
    if (static_cast<std::int64_t>(s) <= observed) at_most += w;
    if (static_cast<std::int64_t>(s) >= observed) at_least += w;
  }
  // The observed sum counts in both tails, so twice the smaller share can pass 1 and is capped.
  // For {1, 2} against {3, 4} the doubled sum is 6, one choice of 6 lies that low, and p is 2/6.
  return std::min(1.0, 2 * std::min(at_most, at_least) / all);
}

double normal_p(const PooledRanks& ranks, std::size_t n_a, std::size_t n_b, std::int64_t observed) {
  const double na = static_cast<double>(n_a), nb = static_cast<double>(n_b), n = na + nb;
  const double u = static_cast<double>(observed) / 2 - na * (na + 1) / 2;
  const double mean = na * nb / 2;
  const double variance = na * nb / 12 * ((n + 1) - ranks.tie_term / (n * (n - 1)));
  // When all values are equal the tie term is n^3 - n, which brings the variance to 0; return
  // before dividing by its root.
  if (variance <= 0) return 1;
  const double z = std::max(0.0, std::fabs(u - mean) - 0.5) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

}  // namespace

Spread spread_of(std::vector<std::int64_t> values) {
  Spread s;
  s.n = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.low = values.front();
  s.high = values.back();
  const std::size_t mid = values.size() / 2;
  // The middle values are converted before they are added, so two large integers cannot overflow.
  s.median = values.size() % 2 ? static_cast<double>(values[mid])
                               : (static_cast<double>(values[mid - 1]) + static_cast<double>(values[mid])) / 2;
  return s;
}

double mann_whitney_p(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  if (a.empty() || b.empty()) return 1;
  const PooledRanks ranks = pooled_ranks(a, b);
  std::int64_t observed = 0;  // doubled rank sum of `a`
  for (std::size_t i = 0; i < a.size(); ++i) observed += ranks.doubled[i];
  if (a.size() + b.size() <= kExactLimit) return exact_p(ranks, a.size(), observed);
  return normal_p(ranks, a.size(), b.size(), observed);
}

}  // namespace zemapcs_report
