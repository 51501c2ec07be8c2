#include "ZEMACommon/tracker/TextForms.h"

namespace zema {

void buildAbsoluteTexts(TextForms& texts, const MetricValues& values) {
  for (const MetricInfo& info : kMetrics) {
    texts[indexOf(info.metric)].BuildFromNum("%I64u", values[info.metric]);
  }
}

void buildChangeTexts(TextForms& texts, const MetricValues& current, const MetricValues& baseline) {
  for (const MetricInfo& info : kMetrics) {
    const std::uint64_t change = current[info.metric] - baseline[info.metric];
    texts[indexOf(info.metric)].BuildFromNum(info.kind == MetricKind::Time ? "%I64u" : "%I64d",
                                             change);
  }
}

}  // namespace zema
