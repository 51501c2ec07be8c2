// What the host layer needs of the platform. One implementation per platform:
// HostPlatform_posix.cpp (POSIX only) and HostPlatform_win.cpp (Win32 only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zema::platform {

// The variable's value; std::nullopt when it is not set (empty is a value).
std::optional<std::string> environmentVariable(const char* name);

struct OutputTarget {
  std::intptr_t handle = -1;  // file descriptor, or Win32 HANDLE
  bool owned = false;         // opened here, closed at unload
  // Which file an opened target is (POSIX: device and inode), so that the
  // library never writes into, nor closes, a descriptor the host has been
  // given the number of since.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int openError = 0;  // the platform's error code when an open failed (handle -1)
};

OutputTarget standardOutput();
OutputTarget standardError();
// Opens `path` for appending, creating it if needed; handle -1 on failure.
// A FIFO or socket stays non-blocking (a reader that stops reading must not
// stop the host); anything else is made blocking.
OutputTarget openForAppend(const char* path);
// Closes an opened target, if its handle still refers to the file opened.
void closeOutput(const OutputTarget& target);

// What a target's handle refers to now, asked before each write.
struct TargetCheck {
  bool open = false;          // the handle refers to a file at all
  bool sameFile = false;      // and it is the file of the target (always, for standard handles)
  bool mayBreakPipe = false;  // a write may raise SIGPIPE (pipes, sockets): not regular files
                              // or character devices
  // A regular file under the process's file-size limit (POSIX RLIMIT_FSIZE):
  // a write past the limit would raise SIGXFSZ. roomBytes is how much the
  // file may still grow by.
  bool sizeLimited = false;
  std::uint64_t roomBytes = UINT64_MAX;
  bool needsSignalGuard() const { return mayBreakPipe || sizeLimited; }
};
TargetCheck checkTarget(const OutputTarget& target);

// How a write may wait for a destination that takes no data for now (a
// non-blocking pipe whose reader lags). Blocking destinations simply block.
enum class StallWait {
  UpTo100Ms,  // wait up to 100 ms for it to take data again
  None,       // do not wait: it is known to be stalled
};

struct WriteResult {
  bool ok = false;
  int error = 0;              // the platform's error code when !ok
  bool stalled = false;       // !ok because the destination took no data in time
  std::size_t bytes = 0;      // written, of the whole
  std::uint32_t writeCalls = 0;   // system calls that wrote (or tried to)
  std::uint32_t signalCalls = 0;  // signal-mask system calls around them
  std::uint32_t stallWaits = 0;   // waits for a destination that took no data
};

// Writes the pieces, in order, with as few system calls as the platform
// allows (one, unless the kernel writes only part). `check` is the target's
// checkTarget of just before. Where it needs a signal guard, the write never
// raises SIGPIPE or SIGXFSZ: one block and one restore of the thread's signal
// mask around it; the process's signal dispositions are never changed. Lines
// that would take a size-limited file past its limit are not written at all
// (EFBIG), so that the file keeps whole lines. Never throws.
WriteResult writeAll(const OutputTarget& target, const std::string_view* pieces,
                     std::size_t count, const TargetCheck& check, StallWait wait);

// The system's text for an error code of OutputTarget or WriteResult
// (POSIX: strerror), e.g. "No such file or directory".
std::string errorText(int error);

// A short name for an error code of WriteResult, e.g. "EPIPE (broken pipe)";
// `buffer` holds the text when the code has no name.
const char* errorName(int error, char* buffer, std::size_t size);

}  // namespace zema::platform
