#include "ZEMACommon/tracker/ModuleLock.h"

#include <chrono>
#include <new>
#include <thread>

#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/base/UnloadGate.h"
#include "ZEMACommon/tracker/TrackerLock.h"

namespace zema {

namespace {

// The tracker's unload gate: closed at unload, so that every later call does
// nothing. A call is inside from the moment it holds the lock until its
// lines are written. Constant-initialised and never destroyed, so a late
// caller can always read it.
UnloadGate trackerGate;

// The lock lives in the module's static storage and is never destroyed: a
// late caller may still reach it while the process exits.
TrackerLock& trackerLock() {
  alignas(TrackerLock) static unsigned char storage[sizeof(TrackerLock)];
  static TrackerLock* const lock = new (storage) TrackerLock;
  return *lock;
}

// In the child after fork: a call the parent's other threads were making
// (a report blocked in its write, say) never leaves, and unload there must
// not wait for it.
void forgetTrackerCallsAfterFork() { trackerGate.forgetCallsAfterFork(); }

TrackerLock& builtWithItsForkHook() {
  static platform::ForkHook hook{nullptr, nullptr, &forgetTrackerCallsAfterFork};
  platform::registerForkHook(hook);
  return trackerLock();
}

// Built at load, before any call.
[[maybe_unused]] TrackerLock& builtAtLoad = builtWithItsForkHook();

// At unload a call may still be under way on another thread: wait for it
// this long. On Windows the process's exit has ended the other threads
// first, and a lock one of them held is never released.
constexpr std::chrono::milliseconds kUnloadWait{500};

}  // namespace

TrackerCall::TrackerCall() {
  if (trackerGate.isClosed()) {
    return;
  }
  trackerLock().lock();
  // Entered under the lock: a call that waited for it through unload finds
  // the gate closed and does nothing.
  if (!inside_.enter(trackerGate)) {
    trackerLock().unlock();
    return;
  }
  locked_ = true;
}

TrackerCall::~TrackerCall() {
  if (locked_) {
    lines_.handOver();
    trackerLock().unlock();
  }
}

void finishBeforeWhatTheProbesSampleBuilt() { static const TrackerUnload afterProbeSample; }

void finishBeforeWhatTheReportsSampleBuilt() { static const TrackerUnload afterReportSample; }

TrackerUnload::~TrackerUnload() {
  if (!trackerGate.close()) {
    return;  // an earlier one has finished it
  }
  // From now on no call starts. The one under way, if any, first ends its
  // work on the tracker's state, under the lock: taking the lock once puts
  // all of that before whatever unload frees next.
  const auto deadline = std::chrono::steady_clock::now() + kUnloadWait;
  while (!trackerLock().try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::yield();
  }
  trackerLock().unlock();
  // Then it writes its lines, after the lock.
  trackerGate.waitUntilEmptyBy(deadline);
}

}  // namespace zema
