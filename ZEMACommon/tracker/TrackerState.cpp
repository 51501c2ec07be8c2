/*
 * Reads and writes the tracker class's static counters as whole MetricValues sets. A catalogue
 * macro expands into one table of member addresses for the start set and another for the reference
 * set, and load and store walk such a table by index, so value i always belongs to entry i of the
 * catalogue.
 */
#include "ZEMACommon/tracker/TrackerState.h"

namespace zema {

namespace {

MetricValues load(std::uint64_t* const* members) {
  MetricValues values;
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    values.values[i] = *members[i];
  }
  return values;
}

void store(std::uint64_t* const* members, const MetricValues& values) {
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    *members[i] = values.values[i];
  }
}

}  // namespace

std::uint64_t* const* TrackerAccess::startMembers() {
#define ZEMA_START_MEMBER(name, ...) &ZemalinkPCSTracker::_TopInit_##name,
  // load and store index this table up to kMetricCount without looking at its size, so the
  // catalogue must yield at least that many entries.
  static std::uint64_t* const members[] = {ZEMA_METRIC_CATALOGUE(ZEMA_START_MEMBER)};
#undef ZEMA_START_MEMBER
  return members;
}

std::uint64_t* const* TrackerAccess::referenceMembers() {
#define ZEMA_REFERENCE_MEMBER(name, ...) &ZemalinkPCSTracker::_TopRef_##name,
  static std::uint64_t* const members[] = {ZEMA_METRIC_CATALOGUE(ZEMA_REFERENCE_MEMBER)};
#undef ZEMA_REFERENCE_MEMBER
  return members;
}

MetricValues TrackerAccess::startSet() { return load(startMembers()); }

void TrackerAccess::setStartSet(const MetricValues& values) { store(startMembers(), values); }

MetricValues TrackerAccess::referenceSet() { return load(referenceMembers()); }

void TrackerAccess::setReferenceSet(const MetricValues& values) {
  store(referenceMembers(), values);
}

bool& TrackerAccess::startTimeAwaited() {
  static bool awaited = false;  // under the tracker lock
  return awaited;
}

void TrackerAccess::clearTrackerState() {
  // Only the numbers and the flag are reset; the texts kept beside them stay as they are.
  ZemalinkPCSTracker::_ReferenceIndex = 0;
  ZemalinkPCSTracker::_StartProcessTime = 0;
  startTimeAwaited() = false;
  setStartSet(MetricValues{});
  setReferenceSet(MetricValues{});
}

}  // namespace zema
