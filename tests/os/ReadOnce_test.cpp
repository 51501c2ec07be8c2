// A reading taken at the first use and kept for the later ones.
#include "ZEMACommon/os/linux/ReadOnce.h"

#include <gtest/gtest.h>

namespace zema {
namespace linux_counters {
namespace {

TEST(ReadOnce, ReadsAtTheFirstUseOnlyAndKeepsWhatItRead) {
  int reads = 0;
  const auto read = [&reads] { return ++reads * 10; };
  ReadOnce<int> source;
  EXPECT_EQ(source.get(read), 10);
  EXPECT_EQ(source.get(read), 10);
  EXPECT_EQ(reads, 1);
  ReadOnce<int> other;  // another source, or the same one in the next sample
  EXPECT_EQ(other.get(read), 20);
  EXPECT_EQ(reads, 2);
}

TEST(ReadOnce, KeepsAReadingThatFailed) {
  int reads = 0;
  ReadOnce<bool> source;
  EXPECT_FALSE(source.get([&reads] { return ++reads, false; }));
  EXPECT_FALSE(source.get([&reads] { return ++reads, true; }));
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema
