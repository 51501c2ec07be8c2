// Win32 implementation of the host platform. Only Win32 (and C runtime) calls
// live here.
//
// OutputTarget::handle holds a HANDLE; -1 (INVALID_HANDLE_VALUE) means "no
// output", which is also what a process without a standard handle gets.
// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with
// ERROR_NO_DATA, so no write needs a guard. Its pipes block (there is no
// stall to wait out), and a handle is not a number the process reuses the
// way POSIX descriptors are: a target is always its own file.
#include "ZEMACommon/base/WindowsInclude.h"

#include <string>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema::platform {

namespace {

constexpr std::intptr_t kNoHandle = -1;

std::intptr_t fromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return kNoHandle;
  }
  return reinterpret_cast<std::intptr_t>(handle);
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::optional<std::string> environmentVariable(const char* name) {
  // GetEnvironmentVariableA returns the length without the terminator when
  // the value fits, the size needed (with the terminator) when it does not,
  // and 0 both for an empty value and for a variable that is not set; only
  // the last error tells them apart. The value can change between two calls,
  // so the size is asked again until it fits.
  std::string value(256, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      value.clear();
      return value;
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

OutputTarget standardOutput() {
  return OutputTarget{fromHandle(GetStdHandle(STD_OUTPUT_HANDLE)), false};
}

OutputTarget standardError() {
  return OutputTarget{fromHandle(GetStdHandle(STD_ERROR_HANDLE)), false};
}

OutputTarget openForAppend(const char* path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file as one piece, whoever else appends to it.
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::intptr_t handle = fromHandle(file);
  OutputTarget target{handle, handle != kNoHandle};
  if (handle == kNoHandle) {
    target.openError = static_cast<int>(GetLastError());
  }
  return target;
}

TargetCheck checkTarget(const OutputTarget& target) {
  TargetCheck check;
  check.open = target.handle != kNoHandle;
  check.sameFile = check.open;
  return check;
}

void closeOutput(const OutputTarget& target) {
  if (target.owned && target.handle != kNoHandle) {
    CloseHandle(toHandle(target.handle));
  }
}

namespace {

// Lines up to this size are put together on the stack; longer ones (an open
// line can grow to 64 KB) in a buffer of their own, for that write only.
//
// No thread_local buffer: with mingw-w64, a thread_local object that has a
// destructor makes libstdc++ take a reference on the DLL for the thread's
// lifetime, so FreeLibrary would no longer unload it and the unload steps
// would wait for the process to end.
constexpr std::size_t kStackLineBytes = 4096;

WriteResult writeWhole(HANDLE handle, const char* next, std::size_t left) {
  WriteResult result;
  while (left > 0) {
    const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    DWORD written = 0;
    ++result.writeCalls;
    if (!WriteFile(handle, next, chunk, &written, nullptr) || written == 0) {
      result.error = static_cast<int>(GetLastError());
      return result;
    }
    next += written;
    left -= written;
    result.bytes += written;
  }
  result.ok = true;
  return result;
}

}  // namespace

WriteResult writeAll(const OutputTarget& target, const std::string_view* pieces,
                     std::size_t count, const TargetCheck& /*check*/, StallWait /*wait*/) {
  if (target.handle == kNoHandle) {
    WriteResult closed;
    closed.error = ERROR_INVALID_HANDLE;
    return closed;
  }
  // One WriteFile of the whole line.
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    total += pieces[i].size();
  }
  if (total <= kStackLineBytes) {
    char line[kStackLineBytes];
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      pieces[i].copy(line + used, pieces[i].size());
      used += pieces[i].size();
    }
    return writeWhole(toHandle(target.handle), line, used);
  }
  std::string line;
  try {
    line.reserve(total);
    for (std::size_t i = 0; i < count; ++i) {
      line.append(pieces[i].data(), pieces[i].size());
    }
  } catch (...) {  // out of memory: the line is dropped, the host goes on
    WriteResult dropped;
    dropped.error = ERROR_NOT_ENOUGH_MEMORY;
    return dropped;
  }
  return writeWhole(toHandle(target.handle), line.data(), line.size());
}

std::string errorText(int error) {
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  // The system's texts end in ".\r\n".
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) {
    std::string fallback = "error ";
    fallback.append(Decimal(error).view());
    return fallback;
  }
  return std::string(text, length);
}

const char* errorName(int error, char* buffer, std::size_t size) {
  switch (error) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      return "ERROR_NO_DATA (the pipe is being closed)";
    case ERROR_DISK_FULL:
      return "ERROR_DISK_FULL (there is not enough space on the disk)";
    case ERROR_INVALID_HANDLE:
      return "ERROR_INVALID_HANDLE (the handle is invalid)";
    default:
      break;
  }
  const std::string_view prefix = "error ";
  if (size < prefix.size() + 12) {
    return "error";
  }
  const Decimal code(error);
  const std::string_view digits = code.view();
  prefix.copy(buffer, prefix.size());
  digits.copy(buffer + prefix.size(), digits.size());
  buffer[prefix.size() + digits.size()] = '\0';
  return buffer;
}

}  // namespace zema::platform
