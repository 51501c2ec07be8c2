// The tracker lock on its own: callers are served in the order they came,
// and a fork announced while callers are in line waits only for them.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/tracker/TrackerLock.h"

namespace zema {
namespace {

void waitUntilWaiting(const TrackerLock& lock, std::uint32_t callers) {
  while (lock.waiting() < callers) std::this_thread::yield();
}

TEST(TrackerLockTest, CallersAreServedInTheOrderTheyCame) {
  TrackerLock lock;
  lock.lock();
  constexpr int kCallers = 6;
  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    // Each caller is in line before the next one starts.
    callers.emplace_back([&, caller] {
      const std::lock_guard<TrackerLock> held(lock);
      const std::lock_guard<std::mutex> guard(orderMutex);
      order.push_back(caller);
    });
    waitUntilWaiting(lock, static_cast<std::uint32_t>(caller + 1));
  }
  lock.unlock();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(TrackerLockTest, AForkWaitsForTheCallersInLineAndThenKeepsNewOnesOut) {
  TrackerLock lock;
  lock.lock();
  std::atomic<int> servedBeforeFork{0};
  std::thread inLine([&] {
    const std::lock_guard<TrackerLock> held(lock);
    servedBeforeFork.fetch_add(1);
  });
  waitUntilWaiting(lock, 1);
  std::atomic<bool> prepared{false};
  std::thread forking([&] {
    lock.prepareFork();
    prepared.store(true);
  });
  waitUntilWaiting(lock, 2);
  // A caller that comes after the announcement waits at the gate: it draws
  // no ticket until the fork is done.
  std::atomic<bool> lateServed{false};
  std::thread late([&] {
    const std::lock_guard<TrackerLock> held(lock);
    lateServed.store(true);
  });
  lock.unlock();
  forking.join();
  EXPECT_TRUE(prepared.load());
  EXPECT_EQ(servedBeforeFork.load(), 1);  // the caller in line went first
  EXPECT_EQ(lock.waiting(), 0U) << "a caller drew a ticket while the fork was announced";
  EXPECT_FALSE(lateServed.load());
  lock.afterForkInParent();
  late.join();
  inLine.join();
  EXPECT_TRUE(lateServed.load());
}

TEST(TrackerLockTest, AForkedChildStartsWithTheLockFree) {
  TrackerLock lock;
  lock.lock();
  std::thread inLine([&] { const std::lock_guard<TrackerLock> held(lock); });
  waitUntilWaiting(lock, 1);
  std::thread forking([&] { lock.prepareFork(); });
  waitUntilWaiting(lock, 2);
  lock.unlock();
  forking.join();
  inLine.join();
  // As the child finds it: the forking thread holds it, the others are gone.
  lock.afterForkInChild();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace zema
