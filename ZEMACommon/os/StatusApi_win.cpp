// The Windows process and memory status calls: the system's own. psapi's
// calls are taken through their kernel32 entry points (K32...), so the DLL
// needs no psapi.dll.
#include "ZEMACommon/os/StatusApi.h"

#include <cwchar>

namespace zema {

namespace {

// GetThreadDescription (Windows 10 1607 and later): looked up at run time,
// so that the DLL still loads where kernel32 lacks it.
using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);

GetThreadDescriptionCall threadDescriptionCall() {
  static const GetThreadDescriptionCall call = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC entry = kernel != nullptr ? ::GetProcAddress(kernel, "GetThreadDescription")
                                            : nullptr;
    // Through void(*)(): the one function pointer type any other converts to.
    return reinterpret_cast<GetThreadDescriptionCall>(reinterpret_cast<void (*)()>(entry));
  }();
  return call;
}

// The UTF-8 bytes of the first `count` UTF-16 units of `wide`; 0 when more than `size`.
std::size_t utf8Bytes(const wchar_t* wide, std::size_t count, char* buffer, std::size_t size) {
  if (count == 0) return 0;
  const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), buffer,
                                            static_cast<int>(size), nullptr, nullptr);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// The calling thread's description in UTF-8, cut to `size` bytes at a
// character's start; 0 when it has none or the system cannot tell.
std::size_t currentThreadName(char* buffer, std::size_t size) {
  const GetThreadDescriptionCall call = threadDescriptionCall();
  PWSTR description = nullptr;
  if (call == nullptr || buffer == nullptr || FAILED(call(::GetCurrentThread(), &description)) ||
      description == nullptr) {
    return 0;
  }
  std::size_t units = std::wcslen(description);
  if (units > size) units = size;  // a UTF-16 unit gives at least one byte
  std::size_t length = utf8Bytes(description, units, buffer, size);
  // Too long: one unit less until it fits, never between a surrogate pair.
  while (length == 0 && units > 0) {
    --units;
    if (units > 0 && description[units - 1] >= 0xD800 && description[units - 1] <= 0xDBFF) --units;
    length = utf8Bytes(description, units, buffer, size);
  }
  ::LocalFree(description);
  return length;
}

}  // namespace

bool prepareStatusSources() { return true; }  // the system asks for each figure directly

const StatusApi& systemStatusApi() {
  // Built on first use: the addresses of imported functions are known only
  // once the loader has bound the imports, and module load (Module.cpp) asks
  // for the table while other translation units may not be initialised yet.
  static const StatusApi api{
      ::K32GetProcessMemoryInfo, ::K32GetPerformanceInfo, ::GlobalMemoryStatusEx,
      ::GetProcessTimes,         ::GetSystemTimeAsFileTime, ::FileTimeToSystemTime,
      ::GetCurrentProcess,       ::GetCurrentProcessId,     ::GetCurrentThreadId,
      ::GetCurrentThread,        ::GetThreadTimes,          &currentThreadName,
  };
  return api;
}

}  // namespace zema
