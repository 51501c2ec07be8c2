// The unload gate: no call starts once it is closed, and the wait lasts
// while a call is inside, up to its bound. Its layout is the one KORTrace
// hosts compiled in: the count of calls inside, then the closed flag.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "ZEMACommon/base/UnloadGate.h"

namespace {

using zema::UnloadGate;
using namespace std::chrono_literals;

TEST(UnloadGate, ACallAfterCloseDoesNotEnterAndIsNotCounted) {
  UnloadGate gate;
  EXPECT_FALSE(gate.isClosed());
  EXPECT_TRUE(gate.close());
  EXPECT_TRUE(gate.isClosed());
  EXPECT_FALSE(gate.close()) << "only the first close is the one that waits";
  const UnloadGate::Pass late(gate);
  EXPECT_FALSE(late.entered());
  EXPECT_FALSE(gate.enter());
  EXPECT_TRUE(gate.waitUntilEmpty(0ms)) << "a refused call must not stay counted";
}

TEST(UnloadGate, APassLeavesWhenItEnds) {
  UnloadGate gate;
  {
    UnloadGate::Pass pass;
    EXPECT_FALSE(pass.entered());
    EXPECT_TRUE(gate.waitUntilEmpty(0ms));
    ASSERT_TRUE(pass.enter(gate));
    EXPECT_FALSE(gate.waitUntilEmpty(0ms));
  }
  EXPECT_TRUE(gate.waitUntilEmpty(0ms));
}

// Unload while a call is inside: the wait goes on until the call leaves.
TEST(UnloadGate, TheWaitLastsUntilTheCallInsideLeaves) {
  UnloadGate gate;
  std::promise<void> entered;
  std::promise<void> release;
  std::thread call([&] {
    const UnloadGate::Pass pass(gate);
    entered.set_value();
    release.get_future().wait();
  });
  entered.get_future().wait();
  gate.close();
  EXPECT_FALSE(gate.waitUntilEmpty(0ms));
  std::promise<void> waiting;
  std::future<bool> unload = std::async(std::launch::async, [&] {
    waiting.set_value();
    return gate.waitUntilEmpty(10s);
  });
  waiting.get_future().wait();
  release.set_value();  // the call leaves while unload waits
  EXPECT_TRUE(unload.get());
  call.join();
}

// A call that never leaves (its thread stopped for good by the process's
// exit): the wait gives up at its bound instead of hanging the unload.
TEST(UnloadGate, TheWaitForACallThatNeverLeavesEndsAtItsBound) {
  UnloadGate gate;
  ASSERT_TRUE(gate.enter());
  gate.close();
  EXPECT_FALSE(gate.waitUntilEmpty(20ms));
  gate.leave();
  EXPECT_TRUE(gate.waitUntilEmpty(0ms));
}

// A thread that goes on calling through unload: once the wait has ended,
// nothing it guards is touched again. `touched` is a plain value that only
// calls inside the gate change; ThreadSanitizer sees a race on it if the
// wait's end does not follow the last call's leaving.
TEST(UnloadGate, ACallerThatOutlivesTheUnloadTouchesNothingAfterTheWait) {
  UnloadGate gate;
  long touched = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};  // only for a gate that lets calls in after close
  std::atomic<bool> refused{false};
  std::thread caller([&] {
    while (!stop.load()) {
      const UnloadGate::Pass pass(gate);
      if (!pass.entered()) {
        refused.store(true);
        return;
      }
      ++touched;
      started.store(true);
    }
  });
  while (!started.load()) {
    std::this_thread::yield();
  }
  gate.close();
  const bool empty = gate.waitUntilEmpty(10s);
  const long atUnload = touched;
  // The caller ends by itself at its first call after close; give it the
  // time a late call would take to touch the value again.
  for (int spin = 0; spin < 100'000 && !refused.load(); ++spin) {
    std::this_thread::yield();
  }
  const long afterwards = touched;
  stop.store(true);
  caller.join();
  EXPECT_TRUE(empty);
  EXPECT_TRUE(refused.load()) << "a call after close was let in";
  EXPECT_EQ(afterwards, atUnload);
  EXPECT_GT(atUnload, 0);
}

// The count of calls inside first (an int), then the closed flag (a bool),
// as KORTrace's two members were before they became one gate.
TEST(UnloadGate, KeepsItsCountThenItsFlag) {
  static_assert(sizeof(UnloadGate) == 2 * sizeof(int), "an int, a bool, padding");
  static_assert(alignof(UnloadGate) == alignof(int), "aligned as the int it starts with");
  UnloadGate gate;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&gate);
  int inside = 0;
  ASSERT_TRUE(gate.enter());
  std::memcpy(&inside, bytes, sizeof inside);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(bytes[sizeof(int)], 0);
  gate.close();
  EXPECT_EQ(bytes[sizeof(int)], 1);
  gate.leave();
  std::memcpy(&inside, bytes, sizeof inside);
  EXPECT_EQ(inside, 0);
}

}  // namespace
