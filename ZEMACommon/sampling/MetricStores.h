// The module-private stores of the sampler: the last-sample values and the
// text forms of the figures that every report rebuilds before its records.
#pragma once

#include "ZEMACommon/host/KORUnicodeString.h"
#include "ZEMACommon/sampling/Metrics.h"

namespace zema {

// NOLINTBEGIN(bugprone-reserved-identifier)
// The converted values of the latest sample (only the three times after a
// "Chn:" or "Rel:" report).
extern MetricValues _TopLast_;
// The decimal text of each figure as the latest report formatted it; built
// at module load (Module.cpp).
extern KORUnicodeString _CUS_[kMetricCount];
// NOLINTEND(bugprone-reserved-identifier)

inline KORUnicodeString& textForm(Metric metric) { return _CUS_[indexOf(metric)]; }

// Every text form from the absolute values, "%I64u".
void buildAbsoluteTexts(const MetricValues& values);
// Every text form from current minus baseline (wrapping): "%I64d" for the
// figures, "%I64u" for the times.
void buildChangeTexts(const MetricValues& current, const MetricValues& baseline);
// Stores the three times of the sample in the last-sample values.
void storeLastTimes(const MetricValues& sample);

}  // namespace zema
