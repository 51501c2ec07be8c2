// The tracker's one lock: a ticket lock that serves its callers in the order
// they came, and gives way to fork().
//
// Order. A report holds the lock for its whole sample (tens of µs), so a
// plain mutex lets the thread that just released it take it again before a
// woken waiter runs: with several threads some starve. Here each caller
// draws a ticket and is served in turn. The caller next in line spins for a
// while (a report's hold is short), so the lock passes without a wake-up;
// the others sleep, each on its slot, and are woken when their turn nears.
//
// Fork. The fork handler announces itself before it draws its own ticket:
// from then on a new caller waits at the gate until the fork is done, while
// the callers already served or in line finish. So fork() waits for at most
// the reports under way, not for a queue that keeps filling. In the child
// the lock starts afresh: the other threads and their tickets are gone.
//
// Its prepare step runs before the fork-safe mutexes' (ForkSafeMutex.h),
// which the reports take while they hold this lock: the reports in line can
// finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ZEMACommon/base/ForkSafeMutex.h"

namespace zema {

class TrackerLock {
 public:
  TrackerLock();
  ~TrackerLock() = default;
  TrackerLock(const TrackerLock&) = delete;
  TrackerLock& operator=(const TrackerLock&) = delete;

  void lock();
  void unlock();
  // Takes the lock only if nobody holds it or waits for it.
  bool try_lock();

  // Callers that hold a ticket and are not served yet (for tests).
  std::uint32_t waiting() const {
    const std::uint32_t drawn = nextTicket_.load() - serving_.load();
    return drawn == 0 ? 0 : drawn - 1;
  }

  // The fork handler's steps: the first lock built runs them around every
  // fork (a fork hook); a test may call them on its own lock.
  void prepareFork();
  void afterForkInParent();
  void afterForkInChild();

 private:
  static constexpr std::uint32_t kSlots = 8;
  // A sleeping caller waits on the slot of its ticket.
  struct alignas(64) Slot {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<int> sleepers{0};
  };

  void waitAtGate();
  void waitForTurn(std::uint32_t ticket);
  // Sleeps until the ticket is served (served) or next in line (otherwise).
  void sleepUntil(std::uint32_t ticket, bool served);
  void wakeSlotOf(std::uint32_t ticket);

  // Guards nothing: building it registers the fork-safe mutexes' fork hook
  // before this lock's, so that this lock prepares for a fork first.
  ForkSafeMutex registeredBefore_;
  // The announcement, and where new callers wait while it stands.
  std::mutex gateMutex_;
  std::condition_variable gateOpen_;
  std::atomic<bool> forking_{false};
  std::atomic<std::uint32_t> nextTicket_{0};
  std::atomic<std::uint32_t> serving_{0};
  Slot slots_[kSlots];
};

}  // namespace zema
