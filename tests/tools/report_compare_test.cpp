// The comparison of runs: medians and the U test, steps matched by path
// (new, gone, renamed), the growth gate at and around its bounds and floors.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "model/compare.h"
#include "model/growth_gate.h"
#include "model/stats.h"

namespace zemapcs_report {
namespace {

// A run with one working-set figure per step ("Class:Function" names), the
// other figures unknown but the count.
RunSteps run_of(std::vector<std::pair<std::vector<std::string>, std::int64_t>> steps, std::int64_t peak = 0,
           std::string thread = "") {
  RunSteps run;
  for (auto& [path, ws] : steps) {
    RunStep s;
    s.thread = thread;
    s.path = path;
    // The count is set to 1 so that the step stands for one call; figures not set here keep
    // RunStep's defaults.
    s.figures[static_cast<std::size_t>(Measure::Count)] = 1;
    s.figures[static_cast<std::size_t>(Measure::WorkingSet)] = ws;
    run.steps.push_back(s);
  }
  run.peaks[static_cast<std::size_t>(PeakMeasure::WorkingSet)] = peak;
  return run;
}

// Looks a step up by path alone, so with equal paths in two threads it gives the first. The
// pointer leads into `c` and must not outlive it; null means no such step, and most callers here
// dereference the result directly, so a missing step ends the test hard.
const StepChange* find(const Comparison& c, const std::vector<std::string>& path) {
  for (const StepChange& s : c.steps) {
    if (s.path == path) return &s;
  }
  return nullptr;
}

TEST(ReportStats, MedianTakesTheMiddleAndTheMeanOfTheMiddleTwo) {
  Spread odd = spread_of({7, 1, 4});
  EXPECT_EQ(odd.n, 3u);
  EXPECT_EQ(odd.median, 4);
  EXPECT_EQ(odd.low, 1);
  EXPECT_EQ(odd.high, 7);
  Spread even = spread_of({10, 2, 5, 4});
  // Sorted, the values are 2, 4, 5, 10, and the middle two give (4 + 5) / 2 = 4.5.
  EXPECT_EQ(even.median, 4.5);
  EXPECT_EQ(spread_of({}).n, 0u);
}

// Hand computation: of the C(8,4) = 70 ways to split ranks 1..8 into two
// groups of four, one has the rank sum 10 ({1,2,3,4}) and one 11
// ({1,2,3,5}); both tails doubled.
TEST(ReportStats, ExactUTestOnFourByFourMatchesTheHandCount) {
  EXPECT_NEAR(mann_whitney_p({10, 11, 12, 13}, {20, 21, 22, 23}), 2.0 / 70, 1e-12);
  // Swapping the sides must not change p, as the test is two-sided.
  EXPECT_NEAR(mann_whitney_p({20, 21, 22, 23}, {10, 11, 12, 13}), 2.0 / 70, 1e-12);
  EXPECT_NEAR(mann_whitney_p({1, 2, 3, 5}, {4, 6, 7, 8}), 4.0 / 70, 1e-12);
  // With all values tied every split has the same rank sum, so each tail is 1 and the doubled
  // value is capped at 1.
  EXPECT_EQ(mann_whitney_p({5, 5, 5, 5}, {5, 5, 5, 5}), 1.0);
  // Three a side can never reach 0.05: the smallest p is 2/20.
  EXPECT_NEAR(mann_whitney_p({1, 2, 3}, {4, 5, 6}), 0.1, 1e-12);
}

// With ties, the exact test against a count of every split by brute force.
TEST(ReportStats, ExactUTestWithTiesMatchesEveryPossibleSplit) {
  const std::vector<std::int64_t> a = {1, 1, 2, 2, 3}, b = {2, 3, 3, 4, 4};
  std::vector<std::int64_t> pooled = a;
  pooled.insert(pooled.end(), b.begin(), b.end());
  // Mean ranks of the pooled values.
  std::vector<double> rank(pooled.size());
  for (std::size_t i = 0; i < pooled.size(); ++i) {
    double below = 0, equal = 0;
    for (std::int64_t v : pooled) {
      below += v < pooled[i];
      equal += v == pooled[i];
    }
    // Tied values share the mean of the ranks they cover. The three 2s have two values below them,
    // so each gets 2 + (3 + 1) / 2 = 4.
    rank[i] = below + (equal + 1) / 2;
  }
  // The first five pooled values are group a: 1.5 + 1.5 + 4 + 4 + 7 = 18, where an even split
  // would give 27.5.
  const double observed = rank[0] + rank[1] + rank[2] + rank[3] + rank[4];
  double low = 0, high = 0, all = 0;
  for (unsigned mask = 0; mask < (1u << pooled.size()); ++mask) {
    // Each mask with five bits set is one way to choose group a, 252 of the 1024 masks in all.
    if (__builtin_popcount(mask) != 5) continue;
    double sum = 0;
    for (std::size_t i = 0; i < pooled.size(); ++i) sum += (mask >> i & 1u) ? rank[i] : 0;
    ++all;
    // A split equal to the observed one counts in both tails; the small slack keeps rounding from
    // dropping it.
    low += sum <= observed + 1e-9;
    high += sum >= observed - 1e-9;
  }
  EXPECT_NEAR(mann_whitney_p(a, b), std::min(1.0, 2 * std::min(low, high) / all), 1e-12);
}

TEST(ReportStats, NormalApproximationAboveTheExactLimit) {
  std::vector<std::int64_t> a(25), b(25);
  // 0 to 24 against 100 to 124: the groups do not overlap at all, so U is 0 against a mean of
  // 312.5.
  std::iota(a.begin(), a.end(), 0);
  std::iota(b.begin(), b.end(), 100);
  EXPECT_LT(mann_whitney_p(a, b), 1e-8);
  // Interleaved: no difference.
  std::vector<std::int64_t> c, d;
  // Evens against odds: U is 300 against a mean of 312.5 with a deviation of about 51.5, which is
  // far from any significance.
  for (int i = 0; i < 25; ++i) {
    c.push_back(2 * i);
    d.push_back(2 * i + 1);
  }
  EXPECT_GT(mann_whitney_p(c, d), 0.8);
  // When all values tie, the corrected variance is 0, so this case needs an answer of 1 without
  // dividing by it.
  EXPECT_EQ(mann_whitney_p(std::vector<std::int64_t>(30, 3), std::vector<std::int64_t>(30, 3)), 1.0);
  // Two values only, 21 a side: the tie correction narrows the variance
  // (by hand: mean ranks 11 and 32, U = 357 - 231 = 126 against a mean of
  // 220.5, variance 441 / 12 * (43 - 2 * 9240 / 1722) = 1185.86; without
  // the correction 1580.25 and p 0.018).
  std::vector<std::int64_t> e(15, 0), f(6, 0);
  e.resize(21, 1);
  f.resize(21, 1);
  // The expected p also holds a continuity correction of one half: (94.5 - 0.5) / sqrt(1185.86) =
  // 2.73. Without it p would be about 0.0061 and miss the tolerance.
  EXPECT_NEAR(mann_whitney_p(e, f), 0.0063396, 1e-6);
}

TEST(ReportCompare, MatchesStepsByPathAndListsNewGoneAndRenamed) {
  const RunSteps base = run_of({{{"Host:Load"}, 40}, {{"Host:Load", "Db:Open"}, 5}, {{"Host:Old"}, 3},
                           {{"Host:Save"}, 2}});
  const RunSteps now = run_of({{{"Host:Load"}, 70}, {{"Host:Load", "Db:Open"}, 5}, {{"Host:Fresh"}, 9},
                          {{"Host:Store"}, 2}});
  Comparison c = compare_runs({base}, {now});
  sort_changes(c, Measure::WorkingSet);
  // Four steps a side with two paths in common make 4 + 4 - 2 = 6 entries.
  ASSERT_EQ(c.steps.size(), 6u);
  // Load leads after the sort because its change of 30 is the largest.
  EXPECT_EQ(c.steps[0].path, std::vector<std::string>{"Host:Load"});
  EXPECT_EQ(c.steps[0].status, StepStatus::Matched);
  EXPECT_EQ(c.steps[0].figure(Measure::WorkingSet).change(), 30);
  EXPECT_EQ(*c.steps[0].figure(Measure::WorkingSet).percent(), 75);
  EXPECT_EQ(find(c, {"Host:Fresh"})->status, StepStatus::New);
  EXPECT_EQ(find(c, {"Host:Old"})->status, StepStatus::Gone);
  // Renamed: one gone, one new.
  EXPECT_EQ(find(c, {"Host:Save"})->status, StepStatus::Gone);
  EXPECT_EQ(find(c, {"Host:Store"})->status, StepStatus::New);
  EXPECT_EQ(find(c, {"Host:Load", "Db:Open"})->figure(Measure::WorkingSet).change(), 0);
  EXPECT_FALSE(c.noise_estimate);
  EXPECT_FALSE(c.steps[0].figure(Measure::WorkingSet).p.has_value());
}

TEST(ReportCompare, StepsOfDifferentThreadsDoNotMatch) {
  const RunSteps base = run_of({{{"Work:RunSteps"}, 10}}, 0, "loader");
  const RunSteps now = run_of({{{"Work:RunSteps"}, 10}}, 0, "#1");
  Comparison c = compare_runs({base}, {now});
  ASSERT_EQ(c.steps.size(), 2u);
  // No sort is applied here, so this also pins the order compare_runs itself gives: the baseline's
  // step first, then the new one.
  EXPECT_EQ(c.steps[0].status, StepStatus::Gone);
  EXPECT_EQ(c.steps[1].status, StepStatus::New);
}

TEST(ReportCompare, APathIsMoreThanItsNamesRunTogether) {
  // Each pair would read the same if its parts were simply joined: "A:a" and "B:b" against
  // "A:aB:b", then path "xA:a" against thread "x" with path "A:a". A matching key must keep thread
  // and names apart.
  for (const auto& [base, now] : {std::pair{run_of({{{"A:a", "B:b"}, 10}}), run_of({{{"A:aB:b"}, 10}})},
                                  std::pair{run_of({{{"xA:a"}, 10}}), run_of({{{"A:a"}, 10}}, 0, "x")}}) {
    const Comparison c = compare_runs({base}, {now});
    ASSERT_EQ(c.steps.size(), 2u);
    for (const StepChange& s : c.steps) EXPECT_NE(s.status, StepStatus::Matched);
  }
}

TEST(ReportCompare, RepeatedRunsGiveMediansRangesAndTheUTest) {
  std::vector<RunSteps> base, now;
  // Idle gets two 0s and two 1s on both sides, in a different order, so its groups are equal while
  // Load's do not overlap. The peak follows Load's figure.
  for (std::int64_t ws : {40, 42, 41, 39}) base.push_back(run_of({{{"Host:Load"}, ws}, {{"Host:Idle"}, ws % 2}}, ws));
  for (std::int64_t ws : {70, 69, 72, 71}) now.push_back(run_of({{{"Host:Load"}, ws}, {{"Host:Idle"}, 1 - ws % 2}}, ws));
  const Comparison c = compare_runs(base, now);
  EXPECT_TRUE(c.noise_estimate);
  const FigureChange& load = find(c, {"Host:Load"})->figure(Measure::WorkingSet);
  EXPECT_EQ(load.base.median, 40.5);
  EXPECT_EQ(load.base.low, 39);
  EXPECT_EQ(load.base.high, 42);
  EXPECT_EQ(load.now.median, 70.5);
  EXPECT_EQ(load.change(), 30);
  ASSERT_TRUE(load.p);
  // All four baseline values lie below all four new ones, the most extreme split, so p is 2 / 70 =
  // 0.029 and the change is not noise.
  EXPECT_NEAR(*load.p, 2.0 / 70, 1e-12);
  EXPECT_FALSE(load.noise());
  const FigureChange& idle = find(c, {"Host:Idle"})->figure(Measure::WorkingSet);
  EXPECT_TRUE(idle.noise());
  EXPECT_EQ(noise_text(idle), "~ (p=1.000 n=4)");
  EXPECT_NEAR(*c.peak(PeakMeasure::WorkingSet).p, 2.0 / 70, 1e-12);
}

TEST(ReportCompare, ThreeRunsASideGiveNoNoiseEstimate) {
  std::vector<RunSteps> base, now;
  for (std::int64_t ws : {40, 42, 41}) base.push_back(run_of({{{"Host:Load"}, ws}}));
  for (std::int64_t ws : {70, 69, 72}) now.push_back(run_of({{{"Host:Load"}, ws}}));
  const Comparison c = compare_runs(base, now);
  EXPECT_FALSE(c.noise_estimate);
  EXPECT_FALSE(c.steps[0].figure(Measure::WorkingSet).p.has_value());
  // The medians are still compared, 41 against 70, though no p is given.
  EXPECT_EQ(c.steps[0].figure(Measure::WorkingSet).change(), 29);
}

TEST(ReportCompare, ARunAgainstItselfChangesNothing) {
  const RunSteps run = run_of({{{"Host:Load"}, 40}, {{"Host:Load", "Db:Open"}, 5}}, 80);
  const Comparison c = compare_runs({run}, {run});
  for (const StepChange& s : c.steps) {
    EXPECT_EQ(s.status, StepStatus::Matched);
    EXPECT_EQ(s.figure(Measure::WorkingSet).change(), 0);
  }
  EXPECT_TRUE(growth_trips(c, {{GateMeasure::WorkingSet, 0}, {GateMeasure::PeakWorkingSet, 0}}).empty());
}

struct GateCase {
  const char* name;
  GateMeasure measure;
  std::int64_t base, now;
  double percent;
  bool trips;
};

class ReportGate : public ::testing::TestWithParam<GateCase> {};

// Puts `v` where the gate looks for measure `g`. The last branch serves both working-set measures,
// and the peak is set in each case, so a peak bound finds its figure too; only the measure named
// in the bound is judged.
RunSteps one_step(GateMeasure g, std::int64_t v) {
  RunSteps run;
  RunStep s;
  s.path = {"Host:Load"};
  s.figures[static_cast<std::size_t>(Measure::Count)] = 1;
  const Measure m = g == GateMeasure::PrivateUsage ? Measure::PrivateUsage
                    : g == GateMeasure::PageFaults ? Measure::PageFaults
                    : g == GateMeasure::Cpu        ? Measure::Cpu
                    : g == GateMeasure::Duration   ? Measure::Duration
                                                   : Measure::WorkingSet;
  s.figures[static_cast<std::size_t>(m)] = v;
  run.steps.push_back(s);
  run.peaks[static_cast<std::size_t>(PeakMeasure::WorkingSet)] = v;
  return run;
}

// One run a side leaves no noise estimate, so the bound and the floor alone decide.
TEST_P(ReportGate, TripsOnlyPastItsBoundAndFloor) {
  const GateCase& t = GetParam();
  const Comparison c = compare_runs({one_step(t.measure, t.base)}, {one_step(t.measure, t.now)});
  EXPECT_EQ(!growth_trips(c, {{t.measure, t.percent}}).empty(), t.trips);
}

// A change must be past the percentage and also reach the measure's floor. 40 to 44 is exactly 10%
// and passes. Faults from 5 to 14 grow by 180% but only by 9, below the floor of 10, while 10 to
// 20 reaches it. For CPU and duration the floor shows at 1000. Growth from 0 has no percentage, so
// 0 to 1 trips even a bound of 1000%.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ReportGate,
    ::testing::Values(GateCase{"WsAboveBound", GateMeasure::WorkingSet, 40, 70, 10, true},
                      GateCase{"WsAtBound", GateMeasure::WorkingSet, 40, 44, 10, false},
                      GateCase{"WsBelowBound", GateMeasure::WorkingSet, 40, 43, 10, false},
                      GateCase{"WsWideBound", GateMeasure::WorkingSet, 40, 70, 200, false},
                      GateCase{"WsShrinks", GateMeasure::WorkingSet, 70, 40, 0, false},
                      GateCase{"WsFromZero", GateMeasure::WorkingSet, 0, 1, 1000, true},
                      GateCase{"WsBelowFloor", GateMeasure::WorkingSet, 0, 0, 0, false},
                      GateCase{"FaultsAtFloor", GateMeasure::PageFaults, 10, 20, 10, true},
                      GateCase{"FaultsBelowFloor", GateMeasure::PageFaults, 5, 14, 10, false},
                      GateCase{"CpuAtFloor", GateMeasure::Cpu, 0, 1000, 10, true},
                      GateCase{"CpuBelowFloor", GateMeasure::Cpu, 0, 999, 10, false},
                      GateCase{"DurationBelowFloor", GateMeasure::Duration, 100, 900, 10, false},
                      GateCase{"DurationAboveFloor", GateMeasure::Duration, 100, 1100, 10, true},
                      GateCase{"PrivateAbove", GateMeasure::PrivateUsage, 10, 12, 10, true},
                      GateCase{"PeakAbove", GateMeasure::PeakWorkingSet, 100, 111, 10, true},
                      GateCase{"PeakAt", GateMeasure::PeakWorkingSet, 100, 110, 10, false}),
    [](const ::testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

TEST(ReportGateNoise, AChangeMarkedAsNoiseNeverTrips) {
  std::vector<RunSteps> base, now;
  for (std::int64_t ws : {40, 80, 41, 79}) base.push_back(run_of({{{"Host:Load"}, ws}}));
  // The medians are 60 and 79.5, a growth of 32.5% that is far past the bound of 1%. The groups
  // overlap, though: the baseline's rank sum is 14, 12 of 70 splits go that low, and p is 24 / 70
  // = 0.34.
  for (std::int64_t ws : {81, 42, 78, 90}) now.push_back(run_of({{{"Host:Load"}, ws}}));
  const Comparison c = compare_runs(base, now);
  ASSERT_TRUE(c.steps[0].figure(Measure::WorkingSet).noise());
  EXPECT_GT(c.steps[0].figure(Measure::WorkingSet).change(), 10);
  EXPECT_TRUE(growth_trips(c, {{GateMeasure::WorkingSet, 1}}).empty());
}

TEST(ReportGateNoise, NewAndGoneStepsNeverTrip) {
  // The paths differ, so one step is gone and one is new. Neither has a figure on both sides to
  // measure growth from, and even 100 MB under a bound of 0 must not trip.
  const Comparison c = compare_runs({run_of({{{"A:a"}, 1}})}, {run_of({{{"B:b"}, 100}})});
  EXPECT_TRUE(growth_trips(c, {{GateMeasure::WorkingSet, 0}}).empty());
}

struct BoundText {
  const char* text;
  bool ok;
};

TEST(ReportGateParse, ReadsBoundsAndRefusesOtherText) {
  std::string error;
  auto bounds = parse_growth_bounds("working-set=10%,cpu=5,peak-working-set=2.5%", error);
  ASSERT_TRUE(bounds) << error;
  ASSERT_EQ(bounds->size(), 3u);
  EXPECT_EQ((*bounds)[0].measure, GateMeasure::WorkingSet);
  // A bound without the sign is still a percentage.
  EXPECT_EQ((*bounds)[1].percent, 5);
  EXPECT_EQ((*bounds)[2].percent, 2.5);
  // Signs, exponents and "nan" are refused although a general number parser might take them, and
  // so are an unknown measure, a trailing comma and a doubled percent sign.
  for (const char* bad : {"", "working-set", "working-set=", "working-set=-1%", "working-set=1e3",
                          "working-set=nan", "memory=10%", "working-set=10%,", "cpu=10%%"}) {
    EXPECT_FALSE(parse_growth_bounds(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace zemapcs_report
