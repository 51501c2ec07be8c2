// The rule of the fork-safe locks, as debug builds check it: no ForkSafeMutex
// is built or destroyed while the thread holds one (a fork could then hang
// for ever). POSIX only (death tests).
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ZEMACommon/base/ForkSafeMutex.h"

namespace {

using zema::ForkSafeMutex;
using zema::LockRank;

#ifdef NDEBUG
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

TEST(ForkSafeMutexRule, BuildingOneWhileHoldingOneStops) {
  if (!kChecked) {
    GTEST_SKIP() << "checked in debug builds only";
  }
  EXPECT_DEATH(
      {
        ForkSafeMutex held(LockRank::OutputRegistry);
        const std::lock_guard<ForkSafeMutex> lock(held);
        const ForkSafeMutex built(LockRank::Output);
      },
      "ForkSafeMutex built while this thread holds 1 of them");
}

TEST(ForkSafeMutexRule, DestroyingOneWhileHoldingOneStops) {
  if (!kChecked) {
    GTEST_SKIP() << "checked in debug builds only";
  }
  EXPECT_DEATH(
      {
        auto destroyed = std::make_unique<ForkSafeMutex>(LockRank::Output);
        ForkSafeMutex held(LockRank::Channel);
        ForkSafeMutex alsoHeld(LockRank::OutputRegistry);
        const std::lock_guard<ForkSafeMutex> lock(held);
        const std::lock_guard<ForkSafeMutex> alsoLock(alsoHeld);
        destroyed.reset();
      },
      "ForkSafeMutex destroyed while this thread holds 2 of them");
}

// Every way of taking one and letting it go, and a try that fails, leave the
// thread's count as it was: building and destroying one afterwards goes
// through (a count left above 0 would end the test here).
TEST(ForkSafeMutexRule, OnceReleasedOneMayBeBuiltAndDestroyed) {
  ForkSafeMutex used(LockRank::Channel);
  used.lock();
  used.unlock();
  ASSERT_TRUE(used.try_lock());
  used.unlock();
  {
    std::unique_lock<ForkSafeMutex> lock(used);
    lock.unlock();
    lock.lock();
  }
  bool otherTookIt = true;
  {
    const std::lock_guard<ForkSafeMutex> lock(used);
    std::thread other([&used, &otherTookIt] {
      otherTookIt = used.try_lock();
      auto built = std::make_unique<ForkSafeMutex>(LockRank::Output);
      built.reset();
    });
    other.join();
  }
  EXPECT_FALSE(otherTookIt);
  auto built = std::make_unique<ForkSafeMutex>(LockRank::Output);
  built.reset();
}

}  // namespace
