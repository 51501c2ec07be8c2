#include "ZEMACommon/tracker/ModuleLock.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "ZEMACommon/tracker/TrackerLock.h"

namespace zema {

namespace {

// Set at unload: every later call does nothing. Constant-initialised and
// never destroyed, so a late caller can always read it.
std::atomic<bool> trackerFinished{false};
// Calls that hold the lock or are still writing their lines after it.
std::atomic<int> callsInFlight{0};

// The lock lives in the module's static storage and is never destroyed: a
// late caller may still reach it while the process exits.
TrackerLock& trackerLock() {
  alignas(TrackerLock) static unsigned char storage[sizeof(TrackerLock)];
  static TrackerLock* const lock = new (storage) TrackerLock;
  return *lock;
}

// Built at load, before any call.
[[maybe_unused]] TrackerLock& builtAtLoad = trackerLock();

// At unload a call may still be under way on another thread: wait for it
// this long. On Windows the process's exit has ended the other threads
// first, and a lock one of them held is never released.
constexpr std::chrono::milliseconds kUnloadWait{500};

}  // namespace

TrackerCall::TrackerCall() {
  if (trackerFinished.load(std::memory_order_acquire)) {
    return;
  }
  trackerLock().lock();
  if (trackerFinished.load(std::memory_order_relaxed)) {
    trackerLock().unlock();
    return;
  }
  locked_ = true;
  inFlight_.start();
}

void TrackerCall::InFlight::start() {
  callsInFlight.fetch_add(1, std::memory_order_relaxed);  // under the lock
  counted_ = true;
}

TrackerCall::InFlight::~InFlight() {
  if (counted_) {
    callsInFlight.fetch_sub(1, std::memory_order_release);
  }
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
  if (trackerFinished.exchange(true, std::memory_order_acq_rel)) {
    return;  // an earlier one has finished it
  }
  // From now on no call starts; wait for the one under way, if any, to end.
  const auto deadline = std::chrono::steady_clock::now() + kUnloadWait;
  while (!trackerLock().try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::yield();
  }
  trackerLock().unlock();
  // And for its lines, written after the lock.
  while (callsInFlight.load(std::memory_order_acquire) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

}  // namespace zema
