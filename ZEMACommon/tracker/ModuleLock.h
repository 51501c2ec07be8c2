// The tracker's one lock. Every tracker operation that does anything (Init,
// the reports and the probe on an active channel, the teardown) runs under
// it, so calls from several threads are serialised: each report samples once
// and writes whole records, and "Chn:" reports form one chain for the whole
// process. A call on inactive channels takes no lock.
//
// The lock (TrackerLock.h) serves its callers in turn and gives way to
// fork(): the fork waits only for the reports under way, and a child forked
// while other threads report starts with it free and can report.
//
// Module unload closes the tracker's unload gate (base/UnloadGate.h) and
// waits, bounded, for the call under way: a call that comes later (a thread
// still reporting while the process exits) does nothing, so it never touches
// the buffers unload has freed nor writes a stray stamp. The tracker is the
// first stage of unload; the channels, then the outputs, close their own
// gates after it.
#pragma once

#include "ZEMACommon/base/UnloadGate.h"
#include "ZEMACommon/host/TraceWriter.h"

namespace zema {

class TrackerCall {
 public:
  TrackerCall();
  ~TrackerCall();
  TrackerCall(const TrackerCall&) = delete;
  TrackerCall& operator=(const TrackerCall&) = delete;

  // False once the module has been unloaded: the call must do nothing.
  bool mayRun() const { return locked_; }

 private:
  // Inside the tracker's unload gate from the moment the call holds the lock
  // until its lines are written: declared before lines_, so it leaves after
  // them. Unload waits for the gate to empty.
  UnloadGate::Pass inside_;
  // The call's lines: handed over under the lock, in the lock's order, and
  // written once it is released, so the lock is never held across a write.
  TraceBatch lines_;
  bool locked_ = false;
};

// Finishes the tracker at unload: one is defined in Module.cpp after the
// objects load builds, so it is destroyed before them. The sources a sample
// reads may build objects of their own at their first use (kept files,
// counters), which unload destroys earlier still: right after its sample,
// the probe and a report each call theirs, which builds one more
// TrackerUnload the first time, after those objects. The first destroyed
// closes the gate and waits; the others find it closed.
struct TrackerUnload {
  TrackerUnload() = default;
  ~TrackerUnload();
  TrackerUnload(const TrackerUnload&) = delete;
  TrackerUnload& operator=(const TrackerUnload&) = delete;
};
void finishBeforeWhatTheProbesSampleBuilt();
void finishBeforeWhatTheReportsSampleBuilt();

}  // namespace zema
