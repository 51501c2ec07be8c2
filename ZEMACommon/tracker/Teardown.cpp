#include "ZEMACommon/tracker/TrackerState.h"

ZemalinkPCSTracker::~ZemalinkPCSTracker() {
  zema::TrackerAccess::clearTrackerState();
  _CUS_ReferenceIndex.BuildFromNum("%u", 0U);
}

namespace zema {

void TrackerAccess::runTeardown() {
  struct TrackerObject : ZemalinkPCSTracker {};
  const TrackerObject tracker;
  (void)tracker;
}

}  // namespace zema
