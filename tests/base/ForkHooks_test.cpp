// The fork hook list: every registered hook's steps run around fork(), in
// their order, and the child's generation moves on. POSIX only.
#include <cstdint>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ZEMACommon/base/ForkHooks.h"

namespace {

using zema::platform::ForkHook;

// What the hooks did, in order: one letter per step.
std::string steps;

ForkHook first{[] { steps += "p1"; }, [] { steps += "a1"; }, [] { steps += "c1"; }};
ForkHook second{[] { steps += "p2"; }, [] { steps += "a2"; }, [] { steps += "c2"; }};
ForkHook onlyChild{nullptr, nullptr, [] { steps += "c3"; }};

TEST(ForkHooks, RunAroundForkInTheirOrderAndTheChildIsANewGeneration) {
  zema::platform::registerForkHook(first);
  zema::platform::registerForkHook(second);
  zema::platform::registerForkHook(onlyChild);
  const std::uint32_t before = zema::platform::forkGeneration();
  steps.clear();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Prepare in reverse order, then the child's steps in order.
    const bool ok = steps == "p2p1c1c2c3" && zema::platform::forkGeneration() == before + 1;
    ::_exit(ok ? 0 : 1);
  }
  EXPECT_EQ(steps, "p2p1a1a2");
  EXPECT_EQ(zema::platform::forkGeneration(), before) << "the parent stays its own generation";
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child saw the wrong steps or generation";
}

}  // namespace
