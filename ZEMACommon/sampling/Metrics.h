// The metric catalogue as data: one entry per metric, in catalogue order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ZEMACommon/sampling/MetricCatalogue.h"

namespace zema {

enum class Metric : int {
#define ZEMA_METRIC_ENUMERATOR(name, ...) name,
  ZEMA_METRIC_CATALOGUE(ZEMA_METRIC_ENUMERATOR)
#undef ZEMA_METRIC_ENUMERATOR
};

#define ZEMA_COUNT_METRIC(...) +1
inline constexpr std::size_t kMetricCount = 0 ZEMA_METRIC_CATALOGUE(ZEMA_COUNT_METRIC);
#undef ZEMA_COUNT_METRIC
static_assert(kMetricCount == 35, "the catalogue has 35 metrics");

enum class Source { Memory, Performance, Status, Times };
enum class Conversion { None, Megabytes, PagesToMegabytes, Kilobytes, Seconds, Elapsed };
// How a change is printed: Figure signed ("%I64d"), Time unsigned ("%I64u").
enum class MetricKind { Figure, Time };

struct MetricInfo {
  Metric metric;
  const char* name;
  Source source;
  Conversion conversion;
  MetricKind kind;
  int group;   // record group 1 to 9; 0: printed in no record
  int column;  // value column in the group, from 1
  const char* title;       // "Abs:" header title
  const char* otherTitle;  // "Ref:", "Rel:" and "Chn:" header title
};

inline constexpr MetricInfo kMetrics[] = {
#define ZEMA_METRIC_INFO(name, source, field, conversion, kind, group, column, title, otherTitle) \
  {Metric::name,      #name, Source::source, Conversion::conversion,                             \
   MetricKind::kind,  group, column,         title,                  otherTitle},
    ZEMA_METRIC_CATALOGUE(ZEMA_METRIC_INFO)
#undef ZEMA_METRIC_INFO
};
static_assert(sizeof kMetrics / sizeof kMetrics[0] == kMetricCount);

constexpr std::size_t indexOf(Metric metric) { return static_cast<std::size_t>(metric); }

// One value per metric, in catalogue order.
struct MetricValues {
  std::array<std::uint64_t, kMetricCount> values{};
  std::uint64_t& operator[](Metric metric) { return values[indexOf(metric)]; }
  std::uint64_t operator[](Metric metric) const { return values[indexOf(metric)]; }
};

}  // namespace zema
