// A StatusSample is one instant: the status calls made in it show the
// process as their sample's first reading of each source found it, even when
// the process has grown since; the calls after it, and the next sample, show
// the growth. (Each source's reading is kept for the sample by ReadOnce.)
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/os/WindowsStatus.h"
#include "os/StatusReadings.h"

namespace {

using zema::testing::memoryStatus;
using zema::testing::processCounters;

constexpr std::size_t kGrowthBytes = std::size_t{64} << 20;
constexpr std::uint64_t kSeenGrowthBytes = std::uint64_t{60} << 20;  // pages may be shared or swapped

// 64 MiB of private memory, touched page by page, given back at the end.
class Growth {
 public:
  Growth() {
    mapped_ = ::mmap(nullptr, kGrowthBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (mapped_ == MAP_FAILED) {
      mapped_ = nullptr;
      return;
    }
    auto* bytes = static_cast<volatile char*>(mapped_);
    for (std::size_t i = 0; i < kGrowthBytes; i += 4096) bytes[i] = 1;
  }
  ~Growth() {
    if (mapped_ != nullptr) ::munmap(mapped_, kGrowthBytes);
  }
  Growth(const Growth&) = delete;
  Growth& operator=(const Growth&) = delete;
  bool made() const { return mapped_ != nullptr; }

 private:
  void* mapped_ = nullptr;
};

TEST(StatusSampleInstant, CallsInOneSampleShowItsFirstReadingAfterTheProcessGrew) {
  PROCESS_MEMORY_COUNTERS_EX first{};
  PROCESS_MEMORY_COUNTERS_EX second{};
  MEMORYSTATUSEX statusFirst{};
  MEMORYSTATUSEX statusSecond{};
  {
    const zema::StatusSample sample;
    first = processCounters();
    statusFirst = memoryStatus();
    const Growth growth;
    ASSERT_TRUE(growth.made());
    second = processCounters();
    statusSecond = memoryStatus();
    const PROCESS_MEMORY_COUNTERS_EX outside = [] {
      // A sample inside another belongs to the outer one.
      const zema::StatusSample inner;
      return processCounters();
    }();
    EXPECT_EQ(outside.WorkingSetSize, first.WorkingSetSize);
    EXPECT_EQ(outside.PrivateUsage, first.PrivateUsage);
  }
  EXPECT_EQ(second.WorkingSetSize, first.WorkingSetSize);
  EXPECT_EQ(second.PrivateUsage, first.PrivateUsage);
  EXPECT_EQ(second.PageFaultCount, first.PageFaultCount);
  EXPECT_EQ(statusSecond.ullAvailVirtual, statusFirst.ullAvailVirtual);
  EXPECT_EQ(statusSecond.ullAvailPhys, statusFirst.ullAvailPhys);
}

TEST(StatusSampleInstant, CallsOutsideASampleAndTheNextSampleShowTheGrowth) {
  const PROCESS_MEMORY_COUNTERS_EX before = processCounters();
  const MEMORYSTATUSEX statusBefore = memoryStatus();
  const Growth growth;
  ASSERT_TRUE(growth.made());
  const PROCESS_MEMORY_COUNTERS_EX after = processCounters();
  EXPECT_GE(after.WorkingSetSize, before.WorkingSetSize + kSeenGrowthBytes);
  EXPECT_GE(after.PrivateUsage, before.PrivateUsage + kSeenGrowthBytes);
  EXPECT_LE(memoryStatus().ullAvailVirtual + kSeenGrowthBytes, statusBefore.ullAvailVirtual);

  PROCESS_MEMORY_COUNTERS_EX inSample{};
  {
    const zema::StatusSample sample;
    inSample = processCounters();
  }
  EXPECT_GE(inSample.WorkingSetSize, before.WorkingSetSize + kSeenGrowthBytes)
      << "a new sample reads afresh";
}

TEST(StatusSampleInstant, EachSampleReadsAfreshAfterTheOneBefore) {
  PROCESS_MEMORY_COUNTERS_EX first{};
  {
    const zema::StatusSample sample;
    first = processCounters();
  }
  const Growth growth;
  ASSERT_TRUE(growth.made());
  PROCESS_MEMORY_COUNTERS_EX next{};
  {
    const zema::StatusSample sample;
    next = processCounters();
  }
  EXPECT_GE(next.WorkingSetSize, first.WorkingSetSize + kSeenGrowthBytes);
}

}  // namespace
