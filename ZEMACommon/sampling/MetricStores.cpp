/*
 * Rebuilds the shared text forms from a sample or from its change against a baseline, each build
 * overwriting the last, and keeps a sample's times.
 */
#include "ZEMACommon/sampling/MetricStores.h"

namespace zema {

MetricValues _TopLast_;  // NOLINT(bugprone-reserved-identifier)

void buildAbsoluteTexts(const MetricValues& values) {
  for (const MetricInfo& info : kMetrics) {
    textForm(info.metric).BuildFromNum("%I64u", values[info.metric]);
  }
}

void buildChangeTexts(const MetricValues& current, const MetricValues& baseline) {
  for (const MetricInfo& info : kMetrics) {
    // Unsigned subtraction wraps: 5 - 8 gives 2^64 - 3, the bit pattern that "%I64d" reads as -3.
    const std::uint64_t change = current[info.metric] - baseline[info.metric];
    textForm(info.metric).BuildFromNum(info.kind == MetricKind::Time ? "%I64u" : "%I64d", change);
  }
}

void storeLastTimes(const MetricValues& sample) {
  for (const Metric metric : {Metric::ElapsedTime, Metric::CPU_UserTime, Metric::CPU_KernelTime}) {
    _TopLast_[metric] = sample[metric];
  }
}

}  // namespace zema
