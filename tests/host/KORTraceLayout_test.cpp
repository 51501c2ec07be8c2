// KORTrace keeps the class layout that hosts compile in when they build
// their own channels: the same size, and each member where it was.
#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/TraceAccess.h"

namespace {

// KORTrace's members as the installed header has always laid them out: the
// activation word, the count of calls inside and the unload flag (now the
// unload gate), the state.
struct ChannelAsHostsCompiledIt {
  std::atomic<int> active;
  std::atomic<int> callsInside;
  std::atomic<bool> finished;
  void* state;
};

TEST(KORTraceLayout, SizeAndMemberOffsetsAreTheInstalledOnes) {
  const zema::TraceAccess::ChannelLayout layout = zema::TraceAccess::layout();
  EXPECT_EQ(sizeof(KORTrace), sizeof(ChannelAsHostsCompiledIt));
  EXPECT_EQ(alignof(KORTrace), alignof(ChannelAsHostsCompiledIt));
  EXPECT_EQ(layout.size, sizeof(ChannelAsHostsCompiledIt));
  EXPECT_EQ(layout.active, offsetof(ChannelAsHostsCompiledIt, active));
  EXPECT_EQ(layout.gate, offsetof(ChannelAsHostsCompiledIt, callsInside));
  EXPECT_EQ(layout.gate + sizeof(int), offsetof(ChannelAsHostsCompiledIt, finished));
  EXPECT_EQ(layout.state, offsetof(ChannelAsHostsCompiledIt, state));
}

}  // namespace
