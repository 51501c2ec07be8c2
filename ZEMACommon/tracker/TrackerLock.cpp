#include "ZEMACommon/tracker/TrackerLock.h"

#include <chrono>
#include <new>
#include <thread>

#include "ZEMACommon/base/ForkHooks.h"

namespace zema {

namespace {

// How long the caller next in line spins before it sleeps: several times a
// report's hold, so that it sleeps only behind a report of very long texts.
constexpr std::chrono::microseconds kSpinLimit{200};

// The callers this near the head of the line spin; the others sleep. A
// woken thread may take longer to run than a report holds the lock: the one
// after next is woken already, so that it is spinning when its turn comes.
// Only the next one spins: on a machine whose processors are shared (a VM
// on a busy host), every spinning caller takes processor time from the one
// that holds the lock. With four spinning, 8 threads made 0.35x to 0.5x the
// reports of one there; with one, 0.75x to 0.82x.
constexpr std::uint32_t kSpinningAhead = 1;

// Yields rather than pauses: on a busy machine the holder, or the caller
// served before this one, may be waiting for a processor.
void cpuRelax() { std::this_thread::yield(); }

// The tracker lock, built once (ModuleLock.cpp) and never destroyed.
TrackerLock* hooked = nullptr;

void prepareHooked() { hooked->prepareFork(); }
void parentHooked() { hooked->afterForkInParent(); }
void childHooked() { hooked->afterForkInChild(); }

}  // namespace

TrackerLock::TrackerLock() : registeredBefore_(LockRank::Tracker) {
  // The first one built is the tracker's (ModuleLock.cpp builds it at load);
  // others (tests) take their fork steps by hand.
  if (hooked == nullptr) {
    hooked = this;
    static platform::ForkHook hook{&prepareHooked, &parentHooked, &childHooked};
    platform::registerForkHook(hook);
  }
}

void TrackerLock::waitAtGate() {
  if (forking_.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> guard(gateMutex_);
    gateOpen_.wait(guard, [this] { return !forking_.load(std::memory_order_relaxed); });
  }
}

void TrackerLock::lock() {
  waitAtGate();
  waitForTurn(nextTicket_.fetch_add(1, std::memory_order_relaxed));
}

void TrackerLock::waitForTurn(std::uint32_t ticket) {
  for (;;) {
    const std::uint32_t served = serving_.load(std::memory_order_acquire);
    if (served == ticket) {
      return;
    }
    if (ticket - served <= kSpinningAhead) {
      // Near the head of the line: spin until served, or until the holds
      // look long.
      const auto deadline = std::chrono::steady_clock::now() + kSpinLimit;
      for (unsigned spins = 1;; ++spins) {
        if (serving_.load(std::memory_order_acquire) == ticket) {
          return;
        }
        cpuRelax();
        if (spins % 8 == 0 && std::chrono::steady_clock::now() >= deadline) {
          break;
        }
      }
    }
    sleepUntil(ticket, ticket - served <= kSpinningAhead);
  }
}

// The sleeper counts
// itself before it reads serving_, and unlock stores serving_ before it
// reads the count (both sequentially consistent): either unlock sees the
// sleeper and wakes it, or the sleeper sees the new value and does not sleep.
void TrackerLock::sleepUntil(std::uint32_t ticket, bool served) {
  const std::uint32_t distance = served ? 0 : kSpinningAhead;
  Slot& slot = slots_[ticket % kSlots];
  std::unique_lock<std::mutex> guard(slot.mutex);
  slot.sleepers.fetch_add(1);
  slot.wake.wait(guard, [&] { return ticket - serving_.load() <= distance; });
  slot.sleepers.fetch_sub(1);
}

void TrackerLock::wakeSlotOf(std::uint32_t ticket) {
  Slot& slot = slots_[ticket % kSlots];
  if (slot.sleepers.load() != 0) {
    const std::lock_guard<std::mutex> guard(slot.mutex);
    slot.wake.notify_all();
  }
}

void TrackerLock::unlock() {
  const std::uint32_t next = serving_.load(std::memory_order_relaxed) + 1;
  serving_.store(next);
  // The one served now, should it have slept, and the one that now comes
  // near enough to spin.
  wakeSlotOf(next);
  wakeSlotOf(next + kSpinningAhead);
}

bool TrackerLock::try_lock() {
  std::uint32_t free = serving_.load(std::memory_order_acquire);
  return nextTicket_.compare_exchange_strong(free, free + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
}

void TrackerLock::prepareFork() {
  forking_.store(true);
  // Behind the callers already in line, ahead of every new one.
  waitForTurn(nextTicket_.fetch_add(1, std::memory_order_relaxed));
}

void TrackerLock::afterForkInParent() {
  unlock();
  {
    const std::lock_guard<std::mutex> guard(gateMutex_);
    forking_.store(false, std::memory_order_relaxed);
  }
  gateOpen_.notify_all();
}

void TrackerLock::afterForkInChild() {
  // Only the forking thread exists: no ticket but its own is drawn, and no
  // slot has a sleeper. A slot's mutex may have been held by a thread the
  // child does not have, so each is built afresh (over the old one, whose
  // destructor could wait for sleepers that are gone).
  for (Slot& slot : slots_) {
    new (&slot.mutex) std::mutex;
    new (&slot.wake) std::condition_variable;
    slot.sleepers.store(0, std::memory_order_relaxed);
  }
  new (&gateMutex_) std::mutex;
  new (&gateOpen_) std::condition_variable;
  nextTicket_.store(0, std::memory_order_relaxed);
  serving_.store(0, std::memory_order_relaxed);
  forking_.store(false, std::memory_order_relaxed);
}

}  // namespace zema
