// The Linux status calls on this machine, checked against the kernel's files
// read independently here.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <ostream>
#include <thread>
#include <vector>

#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/os/WindowsStatus.h"
#include "ZEMACommon/os/linux/Cgroup.h"
#include "os/StatusReadings.h"
#include "support/HeapCounter.h"

namespace {

using zema::testing::memoryStatus;
using zema::testing::processCounters;

constexpr std::uint64_t kMiB = 1 << 20;
// FILETIME's units and epoch, written out here rather than taken from the
// library, so that the times are checked against independent figures.
constexpr std::uint64_t kUnitsPerSecond = 10000000;  // 100-ns units
// From 1601 to 1970 lie 369 years with 89 leap days, so 369 * 365 + 89 = 134774 days, times 86400
// seconds gives this figure.
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;
// A cast from integer to pointer is not allowed in a constant expression, hence const and not
// constexpr.
const HANDLE kPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// A "Key: value kB" figure of a /proc file, read with iostreams.
std::uint64_t procKB(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a key that merely begins another key's name does not
    // match it. For "VmRSS:   20480 kB" the text after the colon goes to stoull, which skips the
    // leading blanks and stops before " kB", giving 20480.
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  // A key that is not found fails the running test but does not stop it; the caller goes on with
  // 0.
  ADD_FAILURE() << key << " not in " << file;
  return 0;
}

std::uint64_t units(const FILETIME& t) { return zema::unpackFileTime(t); }

PERFORMANCE_INFORMATION performance() {
  PERFORMANCE_INFORMATION info{};
  EXPECT_TRUE(GetPerformanceInfo(&info, sizeof info));
  return info;
}

// Adds kernel and user time, so the sum does not depend on how the kernel splits the two. All four
// records are passed, although two go unused, because the call fails when one is null.
std::uint64_t cpuUnits() {
  FILETIME creation, exit, kernel, user;
  EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  return units(kernel) + units(user);
}

// A size of 0 gives true. The failure tests rely on that when nothing was to be written, or when
// nothing lies beyond the written part.
bool allBytesAre(const void* data, std::size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// ---- record sizes ----

TEST(StatusRecords, ReportTheirWindowsSizes) {
  // The sizes follow from the 64-bit layouts. The extended counters are two 4-byte fields and nine
  // 8-byte ones, 8 + 72 = 80, and the basic record below has one 8-byte field fewer, 72. The
  // performance record is 4 bytes, 4 of padding, ten 8-byte fields and three 4-byte ones, 100,
  // rounded up to 104.
  EXPECT_EQ(processCounters().cb, 80u);
  EXPECT_EQ(performance().cb, 104u);
  EXPECT_EQ(memoryStatus().dwLength, 64u);

  PROCESS_MEMORY_COUNTERS basic{};
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &basic, sizeof basic));
  EXPECT_EQ(basic.cb, 72u);
  EXPECT_GT(basic.WorkingSetSize, 0u);
}

TEST(StatusRecords, TheBasicRecordLeavesTheBytesAfterItAlone) {
  PROCESS_MEMORY_COUNTERS_EX counters;
  // The buffer is the 80-byte record, but the call is told 72. PrivateUsage begins at byte 72, so
  // it must still hold the fill pattern after a successful call.
  std::memset(&counters, 0xAB, sizeof counters);
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(),
                                   reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                   sizeof(PROCESS_MEMORY_COUNTERS)));
  EXPECT_EQ(counters.cb, 72u);
  EXPECT_TRUE(allBytesAre(&counters.PrivateUsage, sizeof counters.PrivateUsage, 0xAB));
}

// ---- failures leave zeros ----

struct MemoryInfoFailure {
  const char* name;
  // Kept as an integer so that the table can name handles plainly; -1 is the pseudo-handle of the
  // current process.
  std::intptr_t handle;
  DWORD size;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const MemoryInfoFailure& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }
class ProcessMemoryInfoFailure : public ::testing::TestWithParam<MemoryInfoFailure> {};
TEST_P(ProcessMemoryInfoFailure, ReturnsFalseAndZeros) {
  PROCESS_MEMORY_COUNTERS_EX counters;
  std::memset(&counters, 0xAB, sizeof counters);
  EXPECT_FALSE(GetProcessMemoryInfo(reinterpret_cast<HANDLE>(GetParam().handle),
                                    reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                    GetParam().size));
  // The smaller of the given size and the record's 80 bytes. With size 40, bytes 0 to 39 must be
  // zero and bytes 40 to 79 still 0xAB; with size 0 the whole record keeps its pattern.
  const std::size_t written = GetParam().size < sizeof counters ? GetParam().size : sizeof counters;
  EXPECT_TRUE(allBytesAre(&counters, written, 0));
  // Never beyond the size the caller gave.
  EXPECT_TRUE(allBytesAre(reinterpret_cast<char*>(&counters) + written, sizeof counters - written, 0xAB));
}
// Each case breaks one condition only: the wrong handles come with the full size 80, and the wrong
// sizes with the valid handle -1. Size 71 is one byte short of the basic record, the smallest that
// is accepted elsewhere in these tests.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessMemoryInfoFailure,
                         ::testing::Values(MemoryInfoFailure{"other_handle", 1234, 80},
                                           MemoryInfoFailure{"null_handle", 0, 80},
                                           MemoryInfoFailure{"size_0", -1, 0},
                                           MemoryInfoFailure{"size_71", -1, 71},
                                           MemoryInfoFailure{"size_40", -1, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatusFailures, PerformanceInfoWithAShortSize) {
  // 103 is one byte short of the full record. Even then the call fails as a whole and zeroes the
  // 103 bytes it was given, leaving the last one alone.
  for (const DWORD size : {DWORD{0}, DWORD{8}, DWORD{103}}) {
    PERFORMANCE_INFORMATION info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_FALSE(GetPerformanceInfo(&info, size));
    EXPECT_TRUE(allBytesAre(&info, size, 0)) << size;
    EXPECT_TRUE(allBytesAre(reinterpret_cast<char*>(&info) + size, sizeof info - size, 0xAB));
  }
  EXPECT_FALSE(GetPerformanceInfo(nullptr, sizeof(PERFORMANCE_INFORMATION)));
}

TEST(StatusFailures, MemoryStatusWithAWrongLength) {
  // dwLength is an input here and must be exactly 64: one less and one more both fail. A failure
  // zeroes the whole record, dwLength with it, so a caller that tries again with the same record
  // has to set the length first.
  for (const DWORD length : {DWORD{0}, DWORD{63}, DWORD{65}, DWORD{80}}) {
    MEMORYSTATUSEX status;
    std::memset(&status, 0xAB, sizeof status);
    status.dwLength = length;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_TRUE(allBytesAre(&status, sizeof status, 0)) << length;
  }
  EXPECT_FALSE(GlobalMemoryStatusEx(nullptr));
}

TEST(StatusFailures, ProcessTimesOfAnotherProcessOrWithoutAllRecords) {
  // The four records lie side by side in one array, so a single byte check can span several of
  // them.
  FILETIME times[4];
  std::memset(times, 0xAB, sizeof times);
  EXPECT_FALSE(GetProcessTimes(reinterpret_cast<HANDLE>(std::intptr_t{1234}), &times[0], &times[1],
                               &times[2], &times[3]));
  EXPECT_TRUE(allBytesAre(times, sizeof times, 0));
  std::memset(times, 0xAB, sizeof times);
  // Only the exit record is withheld. The call must fail, yet still zero the three records it was
  // given; times[1] was not passed and so keeps its pattern.
  EXPECT_FALSE(GetProcessTimes(kPseudoHandle, &times[0], nullptr, &times[2], &times[3]));
  EXPECT_TRUE(allBytesAre(&times[0], sizeof times[0], 0));
  EXPECT_TRUE(allBytesAre(&times[1], sizeof times[1], 0xAB));
  EXPECT_TRUE(allBytesAre(&times[2], 2 * sizeof times[2], 0));
}

// ---- figures of this process ----

TEST(ProcessMemory, WorkingSetMatchesVmRSS) {
  // Resident memory moves by itself, so the library's figure is held between two independent
  // readings, widened by 4 MiB each way. Readings of 20 and 21 MiB accept 16 to 25 MiB. For the
  // lower bound the slack is added to the left side, because subtracting it on the right could
  // wrap below zero.
  const std::uint64_t before = procKB("/proc/self/status", "VmRSS") * 1024;
  const PROCESS_MEMORY_COUNTERS_EX counters = processCounters();
  const std::uint64_t after = procKB("/proc/self/status", "VmRSS") * 1024;
  EXPECT_GE(counters.WorkingSetSize + 4 * kMiB, before < after ? before : after);
  EXPECT_LE(counters.WorkingSetSize, (before > after ? before : after) + 4 * kMiB);
  EXPECT_GE(counters.PeakWorkingSetSize, counters.WorkingSetSize);
  EXPECT_EQ(counters.PagefileUsage, counters.PrivateUsage);
  EXPECT_GE(counters.PeakPagefileUsage, counters.PagefileUsage);
  EXPECT_GE(counters.QuotaPeakNonPagedPoolUsage, counters.QuotaNonPagedPoolUsage);
  EXPECT_GT(counters.QuotaNonPagedPoolUsage, 0u);  // a process has page tables
  // The paged pool figures are reported as 0, while the nonpaged ones above carry the page tables.
  EXPECT_EQ(counters.QuotaPagedPoolUsage, 0u);
  EXPECT_EQ(counters.QuotaPeakPagedPoolUsage, 0u);
  EXPECT_GT(counters.PageFaultCount, 0u);
}

// The descriptor numbers of this process open on `path`.
std::vector<int> descriptorsOn(const std::string& path) {
  std::vector<int> found;
  // Closed numbers make readlink return -1 and are passed over. Descriptors from 1024 upwards are
  // not looked at.
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    char target[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // target longer than 255 bytes arrives cut and does not match.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found.push_back(fd);
  }
  return found;
}

// A host that closes the library's status descriptor and is given its number
// for another process's status file, of the same shape: the figures stay this
// process's, and the host's descriptor stays open.
TEST(ProcessMemory, AnotherProcessesStatusAtTheKeptNumberIsNotReadAsOurs) {
  processCounters();  // the status file is kept open from here on
  // The link of a descriptor opened through /proc/self names the process by number, hence the path
  // with getpid(). Exactly one match is required below, because its number is the one taken over
  // by the other file.
  const std::vector<int> kept = descriptorsOn("/proc/" + std::to_string(::getpid()) + "/status");
  ASSERT_EQ(kept.size(), 1U);
  // A child 64 MiB larger than this process, until its pipe closes.
  int ready[2];
  // Two pipes order the steps: through `ready` the child tells that its memory is in place, and
  // through `hold` it waits until the parent closes the write end.
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    constexpr std::size_t kBytes = 64 * kMiB;
    void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) ::_exit(1);
    // Mapping alone only reserves addresses. Writing to the pages makes them resident, which is
    // what VmRSS counts.
    std::memset(mapped, 1, kBytes);
    const char byte = 'R';
    char ignored = 0;
    // The parent sends nothing on `hold`; closing it ends the read with 0, which is not an error.
    // The same happens if the parent dies, so the child does not linger. It leaves by _exit, which
    // runs none of the exit handlers it inherited from the test program.
    if (::write(ready[1], &byte, 1) != 1 || ::read(hold[0], &ignored, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char byte = 0;
  // Blocks until the child has touched its 64 MiB. If the child gave up earlier, its write end is
  // closed, the read returns 0 and the test stops here; that works only because the parent has
  // already closed its own copy of the write end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const std::string childStatus = "/proc/" + std::to_string(child) + "/status";
  // Opened while the kept number is still in use, so it receives a different one. dup2 then puts
  // the file at exactly the number that was closed.
  const int other = ::open(childStatus.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ::close(kept[0]);
  ASSERT_EQ(::dup2(other, kept[0]), kept[0]);
  ::close(other);

  const std::uint64_t before = procKB("/proc/self/status", "VmRSS") * 1024;
  const PROCESS_MEMORY_COUNTERS_EX counters = processCounters();
  const std::uint64_t after = procKB("/proc/self/status", "VmRSS") * 1024;
  // Read while the child still waits on `hold`: once a process has exited, its status file has no
  // VmRSS line.
  const std::uint64_t childBytes = procKB(childStatus.c_str(), "VmRSS") * 1024;
  ::close(hold[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Makes sure the two processes can be told apart. With at least 32 MiB between them, a figure
  // taken from the child cannot fall within the 4 MiB of slack allowed below.
  ASSERT_GE(childBytes, (before > after ? before : after) + 32 * kMiB);
  EXPECT_GE(counters.WorkingSetSize + 4 * kMiB, before < after ? before : after);
  EXPECT_LE(counters.WorkingSetSize, (before > after ? before : after) + 4 * kMiB);
  // The host's descriptor is left open, on the host's file.
  EXPECT_EQ(descriptorsOn(childStatus), std::vector<int>{kept[0]});
  ::close(kept[0]);
}

TEST(ProcessMemory, GrowsByTouchedMemoryAndKeepsItsPeak) {
  const PROCESS_MEMORY_COUNTERS_EX before = processCounters();
  constexpr std::size_t kBytes = 64 * kMiB;
  // mmap, not malloc: the block must really go back to the kernel at the end,
  // whatever the allocator (or a sanitizer's quarantine) does.
  void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* block = static_cast<volatile char*>(mapped);
  // One write per 4096 bytes touches each page once. The pointer is volatile, so the compiler
  // cannot drop writes whose values are not read.
  for (std::size_t i = 0; i < kBytes; i += 4096) block[i] = static_cast<char>(i);
  const PROCESS_MEMORY_COUNTERS_EX during = processCounters();
  ASSERT_EQ(::munmap(mapped, kBytes), 0);
  const PROCESS_MEMORY_COUNTERS_EX after = processCounters();

  EXPECT_GE(during.WorkingSetSize, before.WorkingSetSize + 60 * kMiB);
  // The counts may fall up to 4 MiB short of the 64 MiB, since other memory of the process can
  // shrink in the meantime.
  EXPECT_GE(during.PrivateUsage, before.PrivateUsage + 60 * kMiB);
  EXPECT_GE(during.PeakWorkingSetSize, during.WorkingSetSize);
  // 60 MiB are 15360 pages of 4096 bytes; half of that, 7680 further faults, is enough.
  EXPECT_GE(during.PageFaultCount, before.PageFaultCount + 60 * kMiB / 4096 / 2);
  // Linux keeps no peak of the commit charge; the library keeps the highest seen.
  EXPECT_LT(after.PagefileUsage, during.PagefileUsage);
  // This peak is known only because processCounters() ran while the block was mapped. Without the
  // reading in `during` the library would have had no chance to see the high figure.
  EXPECT_GE(after.PeakPagefileUsage, during.PagefileUsage);
  EXPECT_GE(after.PeakWorkingSetSize, during.WorkingSetSize);
}

TEST(ProcessTimes, CpuTimeGrowsWithWork) {
  const std::uint64_t before = cpuUnits();
  timespec start{};
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  volatile std::uint64_t sink = 0;
  do {  // 100 ms of CPU
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 100000000L);
  // A twentieth of 10000000 units is 500000, or 50 ms, half of what the loop spent by the process
  // CPU clock.
  EXPECT_GE(cpuUnits(), before + kUnitsPerSecond / 20);  // at least 50 ms more
}

TEST(ProcessTimes, CreationIsThisProcessesStart) {
  FILETIME creation, exit, kernel, user, now;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(units(exit), 0u);
  EXPECT_LE(units(creation), units(now) + kUnitsPerSecond);  // btime is whole seconds
  // Allows for a test program that has been running for up to ten minutes. The 600 seconds are
  // added to the creation time rather than taken from now, which keeps the unsigned arithmetic
  // from wrapping.
  EXPECT_GE(units(creation) + 600 * kUnitsPerSecond, units(now));
}

// Field 22 of /proc/<who>/stat: the start, in clock ticks after boot.
std::uint64_t startTicksOf(const std::string& who) {
  std::ifstream in("/proc/" + who + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 2, the program name, stands in parentheses and may itself hold blanks or a ')'. The
  // search therefore goes from the end for the last one, and the +2 skips it and the blank after
  // it, so that reading begins at field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // fields 3 to 22 follow the name
  return std::stoull(field);
}

TEST(ProcessTimes, AChildAfterForkHasItsOwnStart) {
  const auto ticksPerSecond = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  const std::uint64_t parentTicks = startTicksOf("self");
  // Live at least three ticks, so that a child started now starts later.
  timespec now{};
  // Turns the time since boot into ticks, in the same count as field 22. At 100 ticks per second,
  // 2.503 s is 200 + 50 = 250 ticks, and the wait lasts until the clock stands 3 ticks, or 30 ms,
  // past the parent's start tick.
  do {
    ::clock_gettime(CLOCK_BOOTTIME, &now);
  } while (static_cast<std::uint64_t>(now.tv_sec) * ticksPerSecond +
               static_cast<std::uint64_t>(now.tv_nsec) * ticksPerSecond / 1000000000 <
           parentTicks + 3);
  FILETIME parentCreation, exit, kernel, user;
  // Asked before the fork, so whatever the library remembers about the parent's start is inherited
  // by the child, which must nevertheless report its own.
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &parentCreation, &exit, &kernel, &user));

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // Test failures recorded in the child would not reach the parent, so the child answers through
  // its exit code: 0 for a right start, 1 for a wrong one, 3 when the call failed.
  if (child == 0) {
    FILETIME creation, childExit, childKernel, childUser;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &childExit, &childKernel, &childUser)) {
      ::_exit(3);
    }
    const std::uint64_t childTicks = startTicksOf("self");
    // The parent's creation time moved on by the difference in start ticks. At 100 ticks per
    // second, 3 ticks are 3 * 10000000 / 100 = 300000 units, or 30 ms, and the child's answer may
    // be off by one tick, 100000 units.
    const std::uint64_t expected =
        units(parentCreation) + (childTicks - parentTicks) * kUnitsPerSecond / ticksPerSecond;
    const std::uint64_t got = units(creation);
    // Both values are unsigned, so the smaller is taken from the larger.
    const std::uint64_t difference = got > expected ? got - expected : expected - got;
    ::_exit(childTicks > parentTicks && difference <= kUnitsPerSecond / ticksPerSecond ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Separates a child killed by a signal from one that ended with a code; the code means something
  // only in the latter case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported its parent's start";
}

// ---- the calling thread ----

const HANDLE kThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// CPU time of the calling thread, spent on purpose, about `ms` milliseconds.
void spin(int ms) {
  timespec start{};
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  // The clock is this thread's own, so time spent asleep or in other threads does not count. The
  // nanosecond part may be negative and still add up: from 1.990 s to 2.020 s it is 1000 - 970 =
  // 30 ms.
  do {
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000 < ms);
}

std::uint64_t threadCpuUnits() {
  FILETIME creation, exit, kernel, user;
  // Failure gives the largest value instead of a test failure. The upper bounds that the callers
  // check then cannot hold, so it still shows there.
  if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return ~0ULL;
  return units(kernel) + units(user);
}

std::string nameOfThisThread() {
  char name[64];
  // The call fills the buffer and returns the length, and both happen before the string's
  // constructor reads the buffer. The length decides where the name ends, not a terminating zero.
  return std::string(name, zema::systemStatusApi().CurrentThreadName(name, sizeof name));
}

TEST(CallingThread, IdsAreTheKernelsInEveryThread) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  DWORD otherProcess = 0;
  DWORD other = 0;
  DWORD otherKernel = 0;
  // The joined thread writes the three variables, so they are read only after join(). The kernel's
  // id has to be taken inside that thread too, as gettid() answers for its caller.
  std::thread([&] {
    otherProcess = GetCurrentProcessId();
    other = GetCurrentThreadId();
    otherKernel = static_cast<DWORD>(::gettid());
  }).join();
  EXPECT_EQ(otherProcess, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, GetCurrentThreadId());
}

TEST(CallingThread, AChildAfterForkHasIdsOfItsOwn) {
  ASSERT_NE(GetCurrentThreadId(), 0U);  // known to this thread before the fork
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The forked child starts with a copy of the parent's memory, including any id remembered for
    // this thread. The kernel's answers in the child show whether such a copy was passed on.
    const bool own = GetCurrentProcessId() == static_cast<DWORD>(::getpid()) &&
                     GetCurrentThreadId() == static_cast<DWORD>(::gettid());
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported its parent's ids";
}

TEST(CallingThread, TimesAreTheThreadsOwnAndWithinTheProcesss) {
  spin(30);
  // Read before the process's times: the process total includes this thread and only grows, so
  // `mine` cannot exceed a total taken later. The lower bound is 20 * 10000000 / 1000 = 200000
  // units, 20 ms of the 30 spent.
  const std::uint64_t mine = threadCpuUnits();
  FILETIME creation, exit, kernel, user;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  EXPECT_GE(mine, 20ULL * kUnitsPerSecond / 1000);
  EXPECT_LE(mine, units(kernel) + units(user));
  std::uint64_t fresh = ~0ULL;
  std::thread([&] { fresh = threadCpuUnits(); }).join();
  EXPECT_LT(fresh, mine) << "a new thread starts with none of this one's time";
}

TEST(CallingThread, TimesAnswerOnlyForTheCallingThreadsPseudoHandle) {
  FILETIME times[4];
  std::memset(times, 0xAB, sizeof times);
  // -1 means the current process and is no thread handle, so the call fails and zeroes the
  // records. -2 is the one accepted further down.
  EXPECT_FALSE(GetThreadTimes(kPseudoHandle, &times[0], &times[1], &times[2], &times[3]));
  EXPECT_TRUE(allBytesAre(times, sizeof times, 0));
  EXPECT_EQ(GetCurrentThread(), kThreadPseudoHandle);
  EXPECT_TRUE(GetThreadTimes(kThreadPseudoHandle, &times[0], &times[1], &times[2], &times[3]));
  EXPECT_EQ(units(times[0]), 0U) << "Linux keeps no creation time for a thread";
}

TEST(CallingThread, NameIsReadAfreshAfterEveryRename) {
  std::string first;
  std::string second;
  std::string inherited;
  // The renames happen in a thread of their own, so this thread's name stays as it was and can be
  // compared with the inherited one after the join.
  std::thread([&] {
    inherited = nameOfThisThread();
    ::pthread_setname_np(::pthread_self(), "zema,first");
    first = nameOfThisThread();
    ::pthread_setname_np(::pthread_self(), "second");
    second = nameOfThisThread();
  }).join();
  EXPECT_EQ(inherited, nameOfThisThread()) << "an unnamed thread has its creator's name";
  EXPECT_EQ(first, "zema,first");
  EXPECT_EQ(second, "second");
}

TEST(CallingThread, ALongNameIsCutAtACharactersStart) {
  std::string cut;
  std::string tight;
  std::thread([&] {
    ::pthread_setname_np(::pthread_self(), "ab\xc3\xa4z");  // a, b, a-umlaut (2 bytes), z
    char name[8];
    // Three bytes would hold a, b and the first half of the umlaut. The cut goes back to the
    // character's start, leaving 2 bytes.
    cut = std::string(name, zema::systemStatusApi().CurrentThreadName(name, 3));
    // Four bytes hold a, b and the whole umlaut exactly, and the z is dropped. No room is set
    // aside for a terminating zero.
    tight = std::string(name, zema::systemStatusApi().CurrentThreadName(name, 4));
  }).join();
  EXPECT_EQ(cut, "ab");
  EXPECT_EQ(tight, "ab\xc3\xa4");
}

TEST(SystemTime, IsTheWallClockSince1601) {
  // The precise wall clock: time() may read the kernel's coarse clock, a
  // tick behind.
  const std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // Division drops the part of a second, then the origin moves from 1601 to 1970. The result must
  // lie between two readings of the wall clock taken around the call, which holds even when a
  // second turns over in between.
  const std::uint64_t unixSeconds = units(now) / kUnitsPerSecond - kSecondsFrom1601To1970;
  EXPECT_GE(unixSeconds, static_cast<std::uint64_t>(before));
  EXPECT_LE(unixSeconds, static_cast<std::uint64_t>(after));

  SYSTEMTIME calendar;
  ASSERT_TRUE(FileTimeToSystemTime(&now, &calendar));
  std::tm utc{};
  const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  ASSERT_NE(::gmtime_r(&seconds, &utc), nullptr);
  // tm counts years from 1900 and months from 0, whereas SYSTEMTIME holds the full year and months
  // from 1. The weekday starts at 0 for Sunday in both.
  EXPECT_EQ(calendar.wYear, utc.tm_year + 1900);
  EXPECT_EQ(calendar.wMonth, utc.tm_mon + 1);
  EXPECT_EQ(calendar.wDay, utc.tm_mday);
  EXPECT_EQ(calendar.wDayOfWeek, utc.tm_wday);
  EXPECT_EQ(calendar.wHour, utc.tm_hour);
  EXPECT_EQ(calendar.wMinute, utc.tm_min);
  EXPECT_EQ(calendar.wSecond, utc.tm_sec);
}

// ---- figures of the system ----

TEST(SystemMemory, PhysicalTotalIsMemTotal) {
  const std::uint64_t memTotalBytes = procKB("/proc/meminfo", "MemTotal") * 1024;
  const auto& cgroup = zema::linux_counters::processMemoryCgroup();
  const auto cgroupBytes = zema::linux_counters::readCgroupMemory(cgroup);
  // A limit below the machine's memory lowers the total that the library reports, so the
  // comparison with MemTotal does not apply then.
  if (cgroupBytes && cgroupBytes->limit < memTotalBytes) {
    GTEST_SKIP() << "a memory cgroup limit of " << cgroupBytes->limit << " bytes applies";
  }
  const PERFORMANCE_INFORMATION info = performance();
  const MEMORYSTATUSEX status = memoryStatus();
  // PhysicalTotal is in pages, so it is multiplied up to bytes first; the shift binds last and
  // compares whole MiB.
  EXPECT_EQ(info.PhysicalTotal * info.PageSize >> 20, memTotalBytes >> 20);
  EXPECT_EQ(status.ullTotalPhys >> 20, memTotalBytes >> 20);
}

TEST(SystemMemory, PerformanceInfoIsConsistent) {
  const PERFORMANCE_INFORMATION info = performance();
#if defined(__x86_64__)
  EXPECT_EQ(info.PageSize, 4096u);
#else
  EXPECT_EQ(info.PageSize, static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE)));
#endif
  EXPECT_GE(info.ProcessCount, 1u);
  EXPECT_GE(info.ThreadCount, 1u);
  EXPECT_GE(info.HandleCount, 1u);
  EXPECT_GT(info.CommitTotal, 0u);
  EXPECT_GT(info.CommitLimit, 0u);
  EXPECT_GE(info.CommitPeak, info.CommitTotal);
  EXPECT_LE(info.PhysicalAvailable, info.PhysicalTotal);
  EXPECT_LT(info.SystemCache, info.PhysicalTotal);
  EXPECT_EQ(info.KernelTotal, info.KernelPaged + info.KernelNonpaged);
  EXPECT_GT(info.KernelNonpaged, 0u);  // kernel stacks and page tables at least
}

TEST(SystemMemory, MemoryStatusAgreesWithPerformanceInfo) {
  const PERFORMANCE_INFORMATION info = performance();
  const MEMORYSTATUSEX status = memoryStatus();
  // The two records are taken one after the other, so exact equality is asked only of the totals.
  // The available amounts can change between the calls and are checked only against the totals of
  // their own record.
  EXPECT_EQ(status.ullTotalPhys / info.PageSize, info.PhysicalTotal);
  EXPECT_EQ(status.ullTotalPageFile / info.PageSize, info.CommitLimit);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.ullAvailPageFile, status.ullTotalPageFile);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  const std::uint64_t used = status.ullTotalPhys - status.ullAvailPhys;
  // The percentage is cut, not rounded: 5 GiB used of 8 GiB is 500 / 8 = 62.5, reported as 62.
  EXPECT_EQ(status.dwMemoryLoad, used * 100 / status.ullTotalPhys);
  EXPECT_EQ(status.ullAvailExtendedVirtual, 0u);

  rlimit addressSpace{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &addressSpace), 0);
#if defined(__x86_64__)
  if (addressSpace.rlim_cur == RLIM_INFINITY) {
    // 2^47 is 128 TiB; less one page of 4096 bytes that makes 140737488351232. It holds only
    // without an address space limit, hence the condition.
    EXPECT_EQ(status.ullTotalVirtual, (std::uint64_t{1} << 47) - 4096);
  }
#endif
  const std::uint64_t vmSizeBytes = procKB("/proc/self/status", "VmSize") * 1024;
  EXPECT_GT(status.ullAvailVirtual, 0u);
  // VmSize is read after the status call and may have moved by then, so 64 MiB of difference are
  // allowed. Doubles keep the difference signed.
  EXPECT_NEAR(static_cast<double>(status.ullAvailVirtual),
              static_cast<double>(status.ullTotalVirtual - vmSizeBytes), 64.0 * kMiB);
}

// The limit is set 1024 MiB above the child's present VmSize. The total must then equal the limit,
// and what is available must be above 0 and at most 1024 MiB, as the rest is already in use. Exit
// code 2 means the limit could not be set, 1 that the figures were wrong.
TEST(SystemMemory, TotalVirtualFollowsTheAddressSpaceLimit) {
  // In a child, so the limit stays out of this process.
  EXPECT_EXIT(
      {
        const std::uint64_t limit = procKB("/proc/self/status", "VmSize") * 1024 + 1024 * kMiB;
        rlimit addressSpace{};
        ::getrlimit(RLIMIT_AS, &addressSpace);
        addressSpace.rlim_cur = limit;
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) std::_Exit(2);
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        const bool ok = GlobalMemoryStatusEx(&status) && status.ullTotalVirtual == limit &&
                        status.ullAvailVirtual > 0 && status.ullAvailVirtual <= 1024 * kMiB;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- FILETIME to calendar ----

struct CalendarCase {
  const char* name;
  // Units of 100 ns since the start of 1601, unsigned, so earlier dates cannot be expressed.
  std::uint64_t units;
  WORD year, month, day, dayOfWeek, hour, minute, second, milliseconds;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const CalendarCase& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }
class FileTimeToSystemTimeTest : public ::testing::TestWithParam<CalendarCase> {};
TEST_P(FileTimeToSystemTimeTest, GivesUtcCalendarFields) {
  const CalendarCase& c = GetParam();
  const FILETIME time = zema::packFileTime(c.units);
  SYSTEMTIME calendar;
  // Filled with a pattern, so a field that the conversion leaves unset shows up as a wrong value.
  std::memset(&calendar, 0xAB, sizeof calendar);
  ASSERT_TRUE(FileTimeToSystemTime(&time, &calendar));
  EXPECT_EQ(calendar.wYear, c.year);
  EXPECT_EQ(calendar.wMonth, c.month);
  EXPECT_EQ(calendar.wDay, c.day);
  EXPECT_EQ(calendar.wDayOfWeek, c.dayOfWeek);
  EXPECT_EQ(calendar.wHour, c.hour);
  EXPECT_EQ(calendar.wMinute, c.minute);
  EXPECT_EQ(calendar.wSecond, c.second);
  EXPECT_EQ(calendar.wMilliseconds, c.milliseconds);
}
// The values sit on the edges of the calendar. One second, 10000000 units, before the Unix epoch
// is 23:59:59 on 31 December 1969. 2000 is divisible by 400 and has a 29 February, 1900 is not and
// goes from 28 February to 1 March. 2^31 seconds after 1970, one more than a signed 32-bit count
// holds, is 03:14:08 on 19 January 2038.
INSTANTIATE_TEST_SUITE_P(
    Dates, FileTimeToSystemTimeTest,
    ::testing::Values(
        CalendarCase{"origin_1601", 0, 1601, 1, 1, 1, 0, 0, 0, 0},
        CalendarCase{"unix_epoch", 116444736000000000, 1970, 1, 1, 4, 0, 0, 0, 0},
        CalendarCase{"before_unix_epoch", 116444735990000000, 1969, 12, 31, 3, 23, 59, 59, 0},
        CalendarCase{"leap_day_2024", 133536836967890000, 2024, 2, 29, 4, 12, 34, 56, 789},
        CalendarCase{"leap_century_2000", 125963423999990000, 2000, 2, 29, 2, 23, 59, 59, 999},
        CalendarCase{"no_leap_day_in_1900", 94405824000000000, 1900, 3, 1, 4, 0, 0, 0, 0},
        CalendarCase{"past_32_bit_time_t", 137919572480000000, 2038, 1, 19, 2, 3, 14, 8, 0},
        CalendarCase{"largest", 0x7FFFFFFFFFFFFFFF, 30828, 9, 14, 4, 2, 48, 5, 477}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileTimeToSystemTime, RejectsTheHighBitAsWindowsDoes) {
  // 2^63 is one more than the largest value accepted in the table above.
  const FILETIME time = zema::packFileTime(std::uint64_t{1} << 63);
  SYSTEMTIME calendar;
  std::memset(&calendar, 0xAB, sizeof calendar);
  EXPECT_FALSE(FileTimeToSystemTime(&time, &calendar));
  EXPECT_TRUE(allBytesAre(&calendar, sizeof calendar, 0));
}

// ---- the seam and the cost ----

TEST(SystemStatusApi, HoldsTheRealCalls) {
  const zema::StatusApi& api = zema::systemStatusApi();
  EXPECT_EQ(api.GetProcessMemoryInfo, &::GetProcessMemoryInfo);
  EXPECT_EQ(api.GetPerformanceInfo, &::GetPerformanceInfo);
  EXPECT_EQ(api.GlobalMemoryStatusEx, &::GlobalMemoryStatusEx);
  EXPECT_EQ(api.GetProcessTimes, &::GetProcessTimes);
  EXPECT_EQ(api.GetSystemTimeAsFileTime, &::GetSystemTimeAsFileTime);
  EXPECT_EQ(api.FileTimeToSystemTime, &::FileTimeToSystemTime);
  EXPECT_EQ(api.GetCurrentProcess, &::GetCurrentProcess);
  EXPECT_EQ(api.GetCurrentProcessId, &::GetCurrentProcessId);
  EXPECT_EQ(api.GetCurrentThreadId, &::GetCurrentThreadId);
  EXPECT_EQ(api.GetCurrentThread, &::GetCurrentThread);
  EXPECT_EQ(api.GetThreadTimes, &::GetThreadTimes);
  // This entry has no global function of the same name to compare with, so it is only checked to
  // be set.
  EXPECT_NE(api.CurrentThreadName, nullptr);
  EXPECT_EQ(&zema::statusApi(), &api);
  EXPECT_EQ(GetCurrentProcess(), kPseudoHandle);
}

// Makes its calls without checking their results, so that nothing but the calls themselves can
// allocate while NoCallAllocates counts.
void sampleEverything() {
  PROCESS_MEMORY_COUNTERS_EX counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                       sizeof counters);
  PERFORMANCE_INFORMATION info;
  GetPerformanceInfo(&info, sizeof info);
  MEMORYSTATUSEX status;
  // The only field that has to be set beforehand: with any other length the call fails early and
  // its real work would go unmeasured.
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  FILETIME creation, exit, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME calendar;
  FileTimeToSystemTime(&now, &calendar);
}

TEST(Cost, NoCallAllocates) {
  // The counter sees allocations at all.
  const long probeStart = zema::test::heapAllocations();
  int* volatile probe = new int(7);  // volatile: the pair may not be elided
  delete probe;
  // Exactly one more: `new` is counted and `delete` is not. If the counter were not linked in or
  // did not count, the comparison of equal figures below would prove nothing.
  ASSERT_EQ(zema::test::heapAllocations(), probeStart + 1);

  sampleEverything();  // one-time set-up (page size, cgroup folder, creation time) included
  const long start = zema::test::heapAllocations();
  for (int i = 0; i < 10; ++i) sampleEverything();
  EXPECT_EQ(zema::test::heapAllocations(), start);
}

}  // namespace

// ---- a host that reuses descriptors ----

namespace {

// What a child finds wrong, written to the parent through a pipe.
struct Findings {
  std::string text;
  // One line per finding, so an empty text means that nothing was wrong.
  void add(const std::string& what) { text += what + "\n"; }
};

// In this process (a forked child): sample once, so that every source's
// descriptor is open; close descriptors 3 to 63 as a daemon does and open
// the host's own files until they take those numbers again; sample again.
// Each host file holds "2\n", a figure that every number-only source would
// accept (an overcommit mode, a cgroup limit of 2 bytes, a handle count).
std::string sampleAcrossReusedDescriptors(int keepFd) {
  Findings findings;
  const PERFORMANCE_INFORMATION before = performance();
  const PROCESS_MEMORY_COUNTERS_EX countersBefore = processCounters();
  // Called only to open its sources; the result is not needed.
  memoryStatus();
  char path[] = "/tmp/zema_host_file_XXXXXX";
  const int made = ::mkstemp(path);
  if (made < 0) return "mkstemp failed";
  ::close(made);
  for (int fd = 3; fd < 64; ++fd) {
    // Closing a number that is not open merely fails, so the range needs no check. The report pipe
    // is spared, as without it the findings could not reach the parent.
    if (fd != keepFd) ::close(fd);
  }
  std::vector<int> hostFiles;
  // 61 is the count of numbers from 3 to 63. open() returns the lowest free number, so the files
  // fill the closed range from below, and the first number at 64 or above ends the loop.
  for (int i = 0; i < 61; ++i) {
    const int fd = ::open(path, O_RDWR | O_APPEND);
    if (fd < 0) break;
    if (fd >= 64) {
      ::close(fd);
      break;
    }
    hostFiles.push_back(fd);
  }
  if (::write(hostFiles.front(), "2\n", 2) != 2) findings.add("cannot write the host's file");
  // Each open() has an offset of its own, so all of them are moved to the end, 2. A plain read or
  // a seek by the library would leave some other offset behind, which the later check would find.
  for (const int fd : hostFiles) ::lseek(fd, 0, SEEK_END);

  const PERFORMANCE_INFORMATION after = performance();
  const PROCESS_MEMORY_COUNTERS_EX countersAfter = processCounters();
  const MEMORYSTATUSEX status = memoryStatus();
  if (after.PhysicalTotal != before.PhysicalTotal) findings.add("PhysicalTotal changed");
  if (status.ullTotalPhys != before.PhysicalTotal * before.PageSize) findings.add("ullTotalPhys");
  if (after.CommitLimit != before.CommitLimit) findings.add("CommitLimit changed");
  // The host files hold 2, so a count of 2 or less points to one of them having been read.
  if (after.HandleCount <= 2) findings.add("HandleCount " + std::to_string(after.HandleCount));
  if (after.ThreadCount == 0) findings.add("ThreadCount 0");
  // Other processes come and go between the two samples, so only a change beyond a factor of two
  // counts: 300 before accepts 150 to 600.
  if (after.ProcessCount < before.ProcessCount / 2 || after.ProcessCount > before.ProcessCount * 2) {
    findings.add("ProcessCount " + std::to_string(before.ProcessCount) + " then " +
                 std::to_string(after.ProcessCount));
  }
  if (countersAfter.WorkingSetSize == 0 ||
      countersAfter.WorkingSetSize > 4 * countersBefore.WorkingSetSize) {
    findings.add("WorkingSetSize " + std::to_string(countersAfter.WorkingSetSize));
  }
  // The host's files are as the host left them: content and offset.
  for (const int fd : hostFiles) {
    // Moving by 0 from the current position reports the offset without changing it.
    if (::lseek(fd, 0, SEEK_CUR) != 2) findings.add("offset moved on descriptor " + std::to_string(fd));
  }
  char content[16] = {};
  // The buffer is larger than the content, so a file that had grown would return more than 2
  // bytes. Its zeros end the string for the comparison.
  if (::pread(hostFiles.front(), content, sizeof content, 0) != 2 || std::string(content) != "2\n") {
    findings.add("the host's file changed");
  }
  for (const int fd : hostFiles) ::close(fd);
  ::unlink(path);
  return findings.text;
}

}  // namespace

TEST(ReusedDescriptors, AHostsOwnFilesAreNeverReadAsTheKernels) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  constexpr int kReportFd = 100;  // beyond the numbers the child closes
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::dup2(ends[1], kReportFd);
    ::close(ends[0]);
    ::close(ends[1]);
    const std::string findings = sampleAcrossReusedDescriptors(kReportFd);
    (void)!::write(kReportFd, findings.data(), findings.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string findings;
  char buffer[512];
  // Reads until the last write end is closed, which needs the parent's own copy closed beforehand.
  // It comes before waitpid, so a child with more to write than the pipe holds cannot block while
  // the parent waits for its exit.
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    findings.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Comparing with the empty text, rather than testing for emptiness, prints the child's findings
  // when the test fails.
  EXPECT_EQ(findings, "");
}
