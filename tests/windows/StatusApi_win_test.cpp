// On Windows the status table holds the system's own calls, and a call
// through it on the current process works.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "ZEMACommon/os/FileTime.h"
#include "ZEMACommon/os/StatusApi.h"

namespace zema {
namespace {

// Where a call through the table lands. Without dllimport on their
// declarations, the addresses of imported functions are the linker's import
// thunks, `jmp qword ptr [rip + disp32]` through the import address table;
// follow such a thunk to the function the loader bound.
template <typename Function>
void* address(Function function) {
  // Reads the function's first machine code bytes, so the check below holds for x86-64 code.
  const auto* code = reinterpret_cast<const unsigned char*>(function);
  if (code[0] == 0xFF && code[1] == 0x25) {
    std::int32_t displacement = 0;
    std::memcpy(&displacement, code + 2, sizeof displacement);
    void* target = nullptr;
    // The displacement is signed and counts from the end of the six-byte instruction (two opcode
    // bytes, four of displacement). With code at 0x1000 and a displacement of 0x2000, the slot is
    // at 0x3006 and holds the function's address. Copying with memcpy avoids unaligned reads.
    std::memcpy(&target, code + 6 + displacement, sizeof target);
    return target;
  }
  // Code that does not start with such a jump is taken to be the function itself.
  return reinterpret_cast<void*>(function);
}

// kernel32.dll is loaded in every Win32 process, so its handle needs no LoadLibrary. An unknown
// name gives null, which then fails the comparison with a table entry that is set.
void* kernel32(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

TEST(SystemStatusApi, HoldsKernel32sEntryPoints) {
  const StatusApi& api = systemStatusApi();
  // From PSAPI version 2 on, the Windows headers map the two PSAPI names to exports of kernel32
  // that start with K32, hence the different names here.
  EXPECT_EQ(address(api.GetProcessMemoryInfo), kernel32("K32GetProcessMemoryInfo"));
  EXPECT_EQ(address(api.GetPerformanceInfo), kernel32("K32GetPerformanceInfo"));
  EXPECT_EQ(address(api.GlobalMemoryStatusEx), kernel32("GlobalMemoryStatusEx"));
  EXPECT_EQ(address(api.GetProcessTimes), kernel32("GetProcessTimes"));
  EXPECT_EQ(address(api.GetSystemTimeAsFileTime), kernel32("GetSystemTimeAsFileTime"));
  EXPECT_EQ(address(api.FileTimeToSystemTime), kernel32("FileTimeToSystemTime"));
  EXPECT_EQ(address(api.GetCurrentProcess), kernel32("GetCurrentProcess"));
  EXPECT_EQ(address(api.GetCurrentProcessId), kernel32("GetCurrentProcessId"));
  EXPECT_EQ(address(api.GetCurrentThreadId), kernel32("GetCurrentThreadId"));
  EXPECT_EQ(address(api.GetCurrentThread), kernel32("GetCurrentThread"));
  EXPECT_EQ(address(api.GetThreadTimes), kernel32("GetThreadTimes"));
  // No single export is expected behind this entry, so only its presence is checked here; the
  // rename test below covers its results.
  EXPECT_NE(api.CurrentThreadName, nullptr);
  EXPECT_EQ(&statusApi(), &api) << "no table installed: the system's is in use";
}

// Joins the two 32-bit halves into one count of 100 ns units, so that times can be compared and
// added as plain numbers.
std::uint64_t units(const FILETIME& time) { return unpackFileTime(time); }

TEST(SystemStatusApi, TimesOfTheCurrentProcessAreInOrder) {
  const StatusApi& api = systemStatusApi();
  FILETIME creation{}, exit{}, kernel{}, user{}, now{};
  ASSERT_TRUE(api.GetProcessTimes(api.GetCurrentProcess(), &creation, &exit, &kernel, &user));
  // Read after the creation time, so the clock cannot lie before it. The exit time of a running
  // process has no defined content and is not checked.
  api.GetSystemTimeAsFileTime(&now);
  EXPECT_GT(units(creation), 0u);
  EXPECT_LE(units(creation), units(now));

  // The FILETIME epoch, and the Unix one (11,644,473,600 s later).
  SYSTEMTIME date{};
  const FILETIME epoch{0, 0};
  ASSERT_TRUE(api.FileTimeToSystemTime(&epoch, &date));
  EXPECT_EQ(date.wYear, 1601);
  // 11,644,473,600 s times 10,000,000 units per second.
  const std::uint64_t unixEpoch = 116444736000000000ULL;
  const FILETIME unixTime = packFileTime(unixEpoch);
  ASSERT_TRUE(api.FileTimeToSystemTime(&unixTime, &date));
  EXPECT_EQ(date.wYear, 1970);
  EXPECT_EQ(date.wMonth, 1);
  EXPECT_EQ(date.wDay, 1);
  // Midnight shows that the conversion stays in UTC, with no shift to the local zone.
  EXPECT_EQ(date.wHour, 0);
}

TEST(SystemStatusApi, ThreadIdsAndTimesAreThoseOfTheCallingThread) {
  const StatusApi& api = systemStatusApi();
  EXPECT_EQ(api.GetCurrentProcessId(), ::GetCurrentProcessId());
  DWORD other = 0;
  // join() ends the statement, so the id is written before it is read. The calling thread is still
  // alive, so its own id cannot have been given to the other thread.
  std::thread([&] { other = systemStatusApi().GetCurrentThreadId(); }).join();
  EXPECT_NE(other, api.GetCurrentThreadId());
  EXPECT_NE(other, 0u);
  FILETIME creation{}, exit{}, kernel{}, user{};
  ASSERT_TRUE(api.GetThreadTimes(api.GetCurrentThread(), &creation, &exit, &kernel, &user));
  FILETIME processCreation{}, processExit{}, processKernel{}, processUser{};
  // The process times must be read after the thread's. They only grow, and they include this
  // thread, so the sum below holds; in the reverse order, time used between the two calls could
  // break it.
  ASSERT_TRUE(api.GetProcessTimes(api.GetCurrentProcess(), &processCreation, &processExit,
                                  &processKernel, &processUser));
  EXPECT_LE(units(kernel) + units(user), units(processKernel) + units(processUser));
}

// SetThreadDescription where the system has it (Windows 10 1607 and later).
using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);
// Looked up at run time, so the program also starts on a system without this export; the result is
// then null and the caller skips its test. The step through void (*)() keeps compilers from
// warning about a cast between unlike function types.
SetThreadDescriptionCall setThreadDescription() {
  return reinterpret_cast<SetThreadDescriptionCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                  "SetThreadDescription")));
}

// The size must not exceed the 64 bytes of the buffer. The returned count sets the length of the
// string, so no terminator is relied on.
std::string nameOfThisThread(std::size_t size = 64) {
  char name[64];
  return std::string(name, systemStatusApi().CurrentThreadName(name, size));
}

TEST(SystemStatusApi, ThreadNameIsReadAfreshAfterEveryRename) {
  const SetThreadDescriptionCall set = setThreadDescription();
  if (set == nullptr) {
    GTEST_SKIP() << "this system has no SetThreadDescription";
  }
  // Starts as "?" so that the empty name expected below can only come from a read.
  std::string unset = "?";
  std::string first;
  std::string second;
  std::string cut;
  // A new thread starts without a description, and renaming it leaves the test runner's own thread
  // alone.
  std::thread([&] {
    unset = nameOfThisThread();
    set(::GetCurrentThread(), L"zema,first");
    first = nameOfThisThread();
    set(::GetCurrentThread(), L"s\u00e9cond");  // e-acute: 2 bytes in UTF-8
    second = nameOfThisThread();
    // "s" takes one byte and the next character two, so the name up to there needs three. With a
    // size of 2 the result must stop after "s" and not keep half a character.
    cut = nameOfThisThread(2);
  }).join();
  EXPECT_EQ(unset, "") << "a thread without a description";
  EXPECT_EQ(first, "zema,first");
  // The literal is split because \xa9 followed directly by "c" would be read as one longer hex
  // escape.
  EXPECT_EQ(second, "s\xc3\xa9" "cond");
  EXPECT_EQ(cut, "s") << "cut at a character's start";
}

TEST(SystemStatusApi, MemoryQueriesAnswerForTheirRecords) {
  const StatusApi& api = systemStatusApi();
  // The extended record is passed through a pointer to the plain one; the size argument tells the
  // call which of the two it fills.
  PROCESS_MEMORY_COUNTERS_EX counters{};
  EXPECT_TRUE(api.GetProcessMemoryInfo(api.GetCurrentProcess(),
                                       reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                       sizeof counters));
  EXPECT_GT(counters.WorkingSetSize, 0u);
  PERFORMANCE_INFORMATION performance{};
  EXPECT_TRUE(api.GetPerformanceInfo(&performance, sizeof performance));
  EXPECT_GT(performance.PageSize, 0u);
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless this field holds the record's size beforehand; the two calls
  // above take the size as an argument instead.
  status.dwLength = sizeof status;
  EXPECT_TRUE(api.GlobalMemoryStatusEx(&status));
  EXPECT_LE(status.dwMemoryLoad, 100u);
  EXPECT_GT(status.ullTotalPhys, 0u);
}

}  // namespace
}  // namespace zema
