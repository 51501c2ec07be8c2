// The text forms of the figures: the decimal text of each metric as the
// latest report formatted it, rebuilt in place by every report before it
// composes its records.
#pragma once

#include <array>

#include "ZEMACommon/host/KORUnicodeString.h"
#include "ZEMACommon/sampling/Metrics.h"

namespace zema {

// One text per metric, in catalogue order.
using TextForms = std::array<KORUnicodeString, kMetricCount>;

// Every text form from the absolute values, "%I64u".
void buildAbsoluteTexts(TextForms& texts, const MetricValues& values);
// Every text form from current minus baseline (wrapping): "%I64d" for the
// figures, "%I64u" for the times.
void buildChangeTexts(TextForms& texts, const MetricValues& current, const MetricValues& baseline);

}  // namespace zema
