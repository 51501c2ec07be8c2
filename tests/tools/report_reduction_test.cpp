// Long series reduced while they stream in: at most a fixed number of
// columns, each keeping its lowest and highest sample, so spikes and dips
// survive and every kept point is a real sample; the HTML charts and the
// trace JSON's counter tracks stay bounded however long the trace is, and
// short ones are kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/column_reduction.h"
#include "model/series.h"
#include "model/step_table.h"
#include "model/summary.h"
#include "report.h"
#include "write/html_chart.h"
#include "write/json.h"

namespace zemapcs_report {
namespace {

constexpr std::uint64_t kSamples = 1000000;
constexpr std::uint64_t kSpikeAt = 612345, kDipAt = 271828;
constexpr std::uint64_t kSpike = 1000000;

// Sample i of the generated stream: values between 500 and 899, one spike
// far above them and one dip to 0.
std::uint64_t value_at(std::uint64_t i) {
  if (i == kSpikeAt) return kSpike;
  if (i == kDipAt) return 0;
  return 500 + (i * 7919) % 400;
}

struct PositionCase {
  const char* name;
  std::function<std::uint64_t(std::uint64_t)> position;  // of sample i, never decreasing
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class Reduction : public ::testing::TestWithParam<PositionCase> {};

// The kept samples are exactly each column's first lowest and first
// highest at the final width, found here by looking at every sample.
TEST_P(Reduction, KeepsEachColumnsLowestAndHighestSample) {
  ColumnReduction<std::uint64_t, std::uint64_t> r(4000);
  const auto& position = GetParam().position;
  for (std::uint64_t i = 0; i < kSamples; ++i) r.add(position(i), value_at(i), [i](std::uint64_t& p) { p = i; });
  EXPECT_EQ(r.samples(), kSamples);
  ASSERT_TRUE(r.reduced());
  EXPECT_LE(r.kept().size(), 4000u);
  EXPECT_LE(r.columns(), 2000u);

  struct Extremes {
    std::uint64_t low_at, high_at;
  };
  std::map<std::uint64_t, Extremes> columns;
  for (std::uint64_t i = 0; i < kSamples; ++i) {
    auto [it, added] = columns.try_emplace(position(i) / r.column_width(), Extremes{i, i});
    if (value_at(i) < value_at(it->second.low_at)) it->second.low_at = i;
    if (value_at(i) > value_at(it->second.high_at)) it->second.high_at = i;
  }
  EXPECT_EQ(r.columns(), columns.size());
  std::vector<std::uint64_t> expected;
  for (const auto& [column, e] : columns) {
    expected.push_back(std::min(e.low_at, e.high_at));
    if (e.low_at != e.high_at) expected.push_back(std::max(e.low_at, e.high_at));
  }
  EXPECT_EQ(r.kept(), expected);
  const std::set<std::uint64_t> kept(r.kept().begin(), r.kept().end());
  EXPECT_EQ(kept.count(kSpikeAt), 1u);
  EXPECT_EQ(kept.count(kDipAt), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Reduction,
    ::testing::Values(PositionCase{"ByNumber", [](std::uint64_t i) { return i; }},
                      // Bursts of 100 samples a microsecond apart, a second between bursts.
                      PositionCase{"Bursts", [](std::uint64_t i) { return i / 100 * 1000000 + i % 100; }},
                      PositionCase{"StillThenMoving", [](std::uint64_t i) { return i < 400000 ? 0 : i; }},
                      PositionCase{"LongGap", [](std::uint64_t i) { return i < 500000 ? i : i + 1000000000000; }}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// Sample i of a chart series: at 1 ms steps from 10 s, line i + 1, timed
// until `untimed_from`.
Series chart_series(std::uint64_t samples, std::uint64_t untimed_from = UINT64_MAX) {
  Series series;
  for (std::uint64_t i = 0; i < samples; ++i) {
    SampleOrigin origin;
    origin.fractional_time = i < untimed_from;
    origin.time_micros = 10000000 + static_cast<std::int64_t>(i) * 1000;
    origin.mark = "|";
    origin.class_name = "Host";
    origin.function_name = "Work";
    origin.information = "sample";
    series.add(value_at(i), i + 1, false, false, 0, origin);
  }
  return series;
}

std::string chart_html(const Series& series) {
  std::string out;
  append_chart(out, ChartSpec{"working-set", "Working set", "MB", &series});
  return out;
}

struct Tooltip {
  std::uint64_t value;
  std::string when;  // "at S s" or ", sample N"
  std::uint64_t line;
};

std::vector<Tooltip> tooltips(const std::string& html) {
  std::vector<Tooltip> found;
  const std::regex circle("<circle cx=\"[0-9.]+\" cy=\"[0-9.]+\" r=\"3\"><title>([0-9]+) MB( at [0-9.]+ s|, sample [0-9]+), line ([0-9]+)</title></circle>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), circle); it != std::sregex_iterator(); ++it) {
    found.push_back({std::stoull((*it)[1]), (*it)[2], std::stoull((*it)[3])});
  }
  return found;
}

std::uint64_t data_points(const std::string& html) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(html, m, std::regex("data-points=\"([0-9]+)\"")));
  return m.empty() ? 0 : std::stoull(m[1]);
}

// A million samples: at most 2,000 columns of two points, the spike and the
// dip kept, and each kept point's tooltip that sample's own value, time and line.
TEST(ReducedChart, KeepsSpikeAndDipWithExactTooltips) {
  const Series series = chart_series(kSamples);
  ASSERT_TRUE(series.timed());
  ASSERT_TRUE(series.reduced());
  EXPECT_LE(series.columns(), Series::kMaxColumns);
  const std::string html = chart_html(series);
  const std::vector<Tooltip> tips = tooltips(html);
  EXPECT_EQ(tips.size(), series.points().size());
  EXPECT_EQ(data_points(html), tips.size());
  EXPECT_LE(tips.size(), 2 * Series::kMaxColumns);
  bool spike = false, dip = false;
  std::uint64_t last_line = 0;
  for (const Tooltip& t : tips) {
    ASSERT_GT(t.line, last_line) << "in trace order";
    last_line = t.line;
    const std::uint64_t i = t.line - 1;
    EXPECT_EQ(t.value, value_at(i)) << t.line;
    EXPECT_EQ(t.when, " at " + seconds_text(static_cast<std::int64_t>(i) * 1000, 6) + " s") << t.line;
    spike = spike || (i == kSpikeAt && t.value == kSpike);
    dip = dip || (i == kDipAt && t.value == 0);
  }
  EXPECT_TRUE(spike);
  EXPECT_TRUE(dip);
  EXPECT_NE(html.find(std::to_string(series.columns()) + " columns, each its lowest and highest sample"),
                      std::string::npos);
  // Five charts of this size leave most of a 5 MB page to the rest.
  EXPECT_LT(html.size(), 640u * 1024);
}

// Times that stop being usable halfway: the axis is the sample's number,
// the reduction still bounded and the spike and dip still there.
TEST(ReducedChart, SeriesWhoseTimesStopBeingUsableStaysBounded) {
  const Series series = chart_series(kSamples, 400000);
  ASSERT_FALSE(series.timed());
  EXPECT_LE(series.columns(), Series::kMaxColumns);
  const std::vector<Tooltip> tips = tooltips(chart_html(series));
  EXPECT_LE(tips.size(), 2 * Series::kMaxColumns);
  bool spike = false, dip = false;
  std::size_t after_the_change = 0;
  for (const Tooltip& t : tips) {
    EXPECT_EQ(t.value, value_at(t.line - 1));
    EXPECT_EQ(t.when, ", sample " + std::to_string(t.line));
    spike = spike || t.value == kSpike;
    dip = dip || t.value == 0;
    after_the_change += t.line > 400000 ? 1 : 0;
  }
  EXPECT_TRUE(spike);
  EXPECT_TRUE(dip);
  // The samples after it are spread over their columns too (60% of the axis).
  EXPECT_GT(after_the_change, Series::kMaxColumns / 2);
}

// Up to 2 x 2,000 samples a chart keeps every one, as it always did: no
// hover targets, no columns; one more and it is reduced.
TEST(ReducedChart, ShortSeriesAreKeptWhole) {
  const Series whole = chart_series(Series::kMaxPoints);
  EXPECT_FALSE(whole.reduced());
  ASSERT_EQ(whole.points().size(), Series::kMaxPoints);
  for (std::uint64_t i = 0; i < Series::kMaxPoints; ++i) {
    EXPECT_EQ(whole.points()[i].value, value_at(i));
    EXPECT_EQ(whole.points()[i].line, i + 1);
  }
  const std::string html = chart_html(whole);
  EXPECT_EQ(data_points(html), Series::kMaxPoints);
  EXPECT_EQ(html.find("class=\"kept"), std::string::npos);
  EXPECT_EQ(html.find("columns"), std::string::npos);
  const Series reduced = chart_series(Series::kMaxPoints + 1);
  EXPECT_TRUE(reduced.reduced());
  EXPECT_NE(chart_html(reduced).find("class=\"kept"), std::string::npos);
}

// `reports` reports of Host:Step, In and Out in turn, 1 ms apart, the
// working set 100 + i % 50 MB but at `spike_at`.
std::string step_trace(int reports, int spike_at) {
  std::string trace =
      "ZEMAPCSDETAILED::ProcessSet:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
      "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n";
  for (int i = 0; i < reports; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "10:%02d:%02d.%03d000", i / 60000 % 60, i / 1000 % 60, i % 1000);
    const int ws = i == spike_at ? 99999 : 100 + i % 50;
    trace += std::string(stamp) + ",ZEMAPCSDETAILED::ProcessSet:,Abs:,0," + (i % 2 == 0 ? "=>" : "<=") +
             ",Host:Step,x,0," + std::to_string(ws) + "," + std::to_string(ws) + "\n";
  }
  return trace;
}

std::string trace_json(const std::string& trace, std::uint64_t counter_points, unsigned threads = kMachineThreads) {
  TraceSummary summary;
  summary.keep_timeline(true);
  std::istringstream in(trace);
  std::ostringstream diagnostics;
  EXPECT_TRUE(read_trace(in, "t", summary, nullptr, diagnostics, nullptr));
  std::ostringstream out;
  write_trace_json(out, compose_summary(summary), counter_points, threads);
  return out.str();
}

// The values of one counter track's events, in order.
std::vector<std::int64_t> counter_values(const std::string& json, const std::string& track) {
  std::vector<std::int64_t> values;
  std::istringstream lines(json);
  const std::string start = "{\"name\":\"" + track + "\",\"ph\":\"C\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) != 0) continue;
    const std::size_t at = line.find("\"value\":");
    values.push_back(std::stoll(line.substr(at + 8)));
  }
  return values;
}

std::size_t slices(const std::string& json) {
  std::size_t n = 0;
  for (std::size_t at = json.find("\"ph\":\"X\""); at != std::string::npos; at = json.find("\"ph\":\"X\"", at + 1)) ++n;
  return n;
}

constexpr const char* kWorkingSetTrack = "this process: working set (MB)";

TEST(CounterPoints, TrackIsBoundedAndKeepsItsSpikeWhileSlicesStayWhole) {
  const std::string trace = step_trace(6000, 4321);
  const std::string json = trace_json(trace, 1000);
  const std::vector<std::int64_t> values = counter_values(json, kWorkingSetTrack);
  EXPECT_LE(values.size(), 1000u);
  EXPECT_GE(values.size(), 500u);
  EXPECT_EQ(std::count(values.begin(), values.end(), 99999), 1);
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), 100);
  EXPECT_EQ(slices(json), 3000u);
  EXPECT_NE(json.find("\"counter points\":\"a counter track of more than 1000 reports"), std::string::npos);
}

TEST(CounterPoints, ShortTracksAndZeroKeepEveryReport) {
  const std::string trace = step_trace(6000, 4321);
  const std::string all = trace_json(trace, 0);
  EXPECT_EQ(counter_values(all, kWorkingSetTrack).size(), 6000u);
  EXPECT_EQ(all.find("counter points"), std::string::npos);
  // Under the default, the same file as with no reduction.
  EXPECT_EQ(trace_json(trace, kDefaultCounterPoints), all);
}

// Whether the events stand one to a line, each but the last followed by
// its comma: the array as one writer makes it.
bool events_one_per_line(const std::string& json) {
  std::istringstream lines(json);
  std::string line;
  std::getline(lines, line);  // ... "traceEvents":[
  if (line.size() < 15 || line.compare(line.size() - 15, 15, "\"traceEvents\":[") != 0) return false;
  std::vector<std::string> events;
  while (std::getline(lines, line) && line != "]}") events.push_back(line);
  if (line != "]}" || events.empty()) return false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const bool last = i + 1 == events.size();
    const std::string& e = events[i];
    if (e.front() != '{' || e.back() != (last ? '}' : ',')) return false;
  }
  return true;
}

TEST(TraceJson, IsTheSameWhateverThreadsFormatIt) {
  // Steps, neutral reports and an Out without its In: every kind of event
  // the export writes in chunks, each kind over many chunks.
  std::string trace = step_trace(6000, 4321);
  for (int i = 0; i < 2000; ++i) {
    trace += "11:00:" + std::to_string(10 + i / 1000) + "." + std::to_string(100 + i % 900) +
             "000,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Host:Tick,n" + std::to_string(i) + ",0,120,120\n";
  }
  trace += "11:00:30.000000,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,<=,Host:Lone,x,0,120,120\n";
  const std::string alone = trace_json(trace, 1000, 0);
  ASSERT_EQ(slices(alone), 3000u);
  ASSERT_NE(alone.find("Host:Tick"), std::string::npos);
  ASSERT_NE(alone.find("Host:Lone (Out without In)"), std::string::npos);
  EXPECT_TRUE(events_one_per_line(alone));
  for (unsigned threads : {1U, 4U}) EXPECT_EQ(trace_json(trace, 1000, threads), alone) << threads << " threads";
}

}  // namespace
}  // namespace zemapcs_report
