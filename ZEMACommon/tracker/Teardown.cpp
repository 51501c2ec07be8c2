// The class's object members: the library never creates an object; a host
// reaches the teardown by destroying an object of a derived class.
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/TrackerState.h"

ZemalinkPCSTracker::ZemalinkPCSTracker() = default;

ZemalinkPCSTracker& ZemalinkPCSTracker::operator=(const ZemalinkPCSTracker& /*other*/) {
  return *this;
}

ZemalinkPCSTracker::~ZemalinkPCSTracker() {
  const zema::TrackerCall call;
  if (!call.mayRun()) {
    return;
  }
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
