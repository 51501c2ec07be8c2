// The status calls of one sample share their sources: each of /proc/meminfo,
// /proc/self/status, the overcommit mode and getrusage is read once for all
// the calls of a StatusSample, and afresh for every call outside one.
//
// The reads are counted where they reach the kernel: this program defines
// pread and getrusage itself, so the library linked into it calls these, and
// they count the call and make the system call.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/os/WindowsStatus.h"

namespace {

// The sources by the name of their file (a kept descriptor's link).
enum Source : std::size_t { kMeminfo, kProcessStatus, kOvercommit, kUsage, kSourceCount };

thread_local std::array<int, kSourceCount> reads{};

void countReadOf(int fd) {
  char link[64];
  char target[256];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target);
  if (length <= 0) return;
  const std::string_view path(target, static_cast<std::size_t>(length));
  if (path == "/proc/meminfo") {
    ++reads[kMeminfo];
  } else if (path.size() > 7 && path.substr(path.size() - 7) == "/status" &&
             path.substr(0, 6) == "/proc/") {
    ++reads[kProcessStatus];
  } else if (path == "/proc/sys/vm/overcommit_memory") {
    ++reads[kOvercommit];
  }
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  countReadOf(fd);
  return ::syscall(SYS_pread64, fd, buffer, size, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  countReadOf(fd);
  return ::syscall(SYS_pread64, fd, buffer, size, offset);
}

extern "C" int getrusage(int who, struct rusage* usage) noexcept {
  ++reads[kUsage];
  return static_cast<int>(::syscall(SYS_getrusage, who, usage));
}

namespace zema {
namespace {

// Every call that reads one of the four sources, twice over.
void callEverythingTwice() {
  for (int round = 0; round < 2; ++round) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                     sizeof counters));
    PERFORMANCE_INFORMATION performance{};
    EXPECT_TRUE(GetPerformanceInfo(&performance, sizeof performance));
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    EXPECT_TRUE(GlobalMemoryStatusEx(&status));
    FILETIME creation{}, exit{}, kernel{}, user{};
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  }
}

TEST(SampleSources, OneSampleReadsEachSourceOnce) {
  callEverythingTwice();  // opens the kept descriptors
  reads = {};
  {
    const StatusSample sample;
    callEverythingTwice();
  }
  EXPECT_EQ(reads[kMeminfo], 1);
  EXPECT_EQ(reads[kProcessStatus], 1);
  EXPECT_EQ(reads[kOvercommit], 1);
  EXPECT_EQ(reads[kUsage], 1);

  reads = {};
  {
    const StatusSample sample;
    callEverythingTwice();
  }
  EXPECT_EQ(reads, (std::array<int, kSourceCount>{1, 1, 1, 1})) << "the next sample reads again";
}

TEST(SampleSources, OutsideASampleEveryCallReadsAfresh) {
  callEverythingTwice();
  reads = {};
  callEverythingTwice();
  // Per round: meminfo for the performance and the memory status, the
  // process status for the memory counters and the memory status, the
  // overcommit mode for both commit limits, getrusage for the counters'
  // page faults and the times.
  EXPECT_EQ(reads, (std::array<int, kSourceCount>{4, 4, 4, 4}));
}

}  // namespace
}  // namespace zema
