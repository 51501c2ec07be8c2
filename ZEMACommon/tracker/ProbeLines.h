// The probe's lines, apart from the probe's own sampling, so that a report
// that runs the probe and the report's records can share one sample.
#pragma once

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/RecordLayout.h"

namespace zema {

// Writes the probe's status lines, and its warnings where the load or the
// page load reaches the user's limit, on the basic channel, from raw's
// memory counters, memory status and times. The caller has found the basic
// channel active. Returns 1 when a warning was written.
unsigned char writeProbeLines(int level, ZEMAPCSTrackerMark mark, const CallerTexts& texts,
                              const RawSample& raw);

}  // namespace zema
