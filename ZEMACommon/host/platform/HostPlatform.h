// What the host layer needs of the platform. One implementation per platform:
// HostPlatform_posix.cpp (POSIX only) and HostPlatform_win.cpp (Win32 only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zema::platform {

// The variable's value; std::nullopt when it is not set (empty is a value).
std::optional<std::string> environmentVariable(const char* name);

// The local wall-clock time now, to the second.
bool currentLocalTime(std::tm& fields);

struct OutputTarget {
  std::intptr_t handle = -1;  // file descriptor, or Win32 HANDLE
  bool owned = false;         // opened here, closed at unload
  bool mayBreakPipe = false;  // a write may raise SIGPIPE (pipes, sockets, std handles)
  // Which file an opened target is (POSIX: device and inode), so that closing
  // it never closes a descriptor the host has been given the number of since.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

OutputTarget standardOutput();
OutputTarget standardError();
// Opens `path` for appending, creating it if needed; handle -1 on failure.
OutputTarget openForAppend(const char* path);
void closeOutput(const OutputTarget& target);

// Runs the three handlers around every fork() of the process (before it, then
// in the parent and in the child after it), where the platform forks at all.
bool onFork(void (*prepare)(), void (*parent)(), void (*child)());

// Writes the pieces, in order, with as few system calls as the platform
// allows (one, unless the kernel writes only part). Never raises SIGPIPE and
// never changes the process's signal dispositions. False on failure.
bool writeAll(const OutputTarget& target, const std::string_view* pieces, std::size_t count);

}  // namespace zema::platform
