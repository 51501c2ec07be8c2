// The class's static members, reached through TrackerAccess. The module's
// other shared values are declared in ModuleState.h.
#pragma once

#include <cstdint>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/sampling/Metrics.h"

namespace zema {

struct TrackerAccess {
  static std::uint32_t& referenceIndex() { return ZemalinkPCSTracker::_ReferenceIndex; }
  static KORUnicodeString& referenceIndexText() { return ZemalinkPCSTracker::_CUS_ReferenceIndex; }
  static std::uint64_t& startProcessTime() { return ZemalinkPCSTracker::_StartProcessTime; }
  static KORUnicodeString& startProcessTimeText() {
    return ZemalinkPCSTracker::_CUS_StartProcessTime;
  }
  // True after an Init that could not read the start time, until a report
  // has (LockedOperations.h); cleared with the rest.
  static bool& startTimeAwaited();
  static const char* defaultUserIdent() { return ZemalinkPCSTracker::_DefaultUserIdent; }

  // The start set (_TopInit_ members) and the reference set (_TopRef_ members).
  static MetricValues startSet();
  static void setStartSet(const MetricValues& values);
  static MetricValues referenceSet();
  static void setReferenceSet(const MetricValues& values);

  // What Init and the teardown clear: the reference number, the start time
  // and both stored sets.
  static void clearTrackerState();

  // The teardown, as a derived object's destruction runs it.
  static void runTeardown();

 private:
  static std::uint64_t* const* startMembers();
  static std::uint64_t* const* referenceMembers();
};

}  // namespace zema
