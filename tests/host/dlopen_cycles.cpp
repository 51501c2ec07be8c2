// Loads and unloads the shared module again and again, with both channels
// writing in every cycle, and says how much heap each cycle left behind.
//
//   dlopen_cycles <library> <warm-up cycles> <measured cycles>
//
// stdout: "bytes per cycle <n>" (the heap in use after the measured cycles
// minus before, divided by their number; negative when it shrank). Exit 1 when
// the module cannot be loaded or lacks a name.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <malloc.h>

#include "ZEMACommon/ZEMACommon.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the heap in use (its malloc replaces glibc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

long long heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

using Operation = decltype(&ZemalinkPCSTracker::Init);
using Put = int (*)(KORTrace*, int, const char*);

template <typename T>
T symbol(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    std::fprintf(stderr, "dlopen_cycles: no %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<T>(address);  // NOLINT: what dlsym gives
}

void cycle(const char* library) {
  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "dlopen_cycles: %s\n", dlerror());
    std::exit(1);
  }
  const auto init = symbol<Operation>(module, "_ZN18ZemalinkPCSTracker4InitEiPKcS1_18ZEMAPCSTrackerMarkS1_");
  const auto absolute =
      symbol<Operation>(module, "_ZN18ZemalinkPCSTracker13PCSTop_AbsGenEiPKcS1_18ZEMAPCSTrackerMarkS1_");
  const auto put = symbol<Put>(module, "_ZN8KORTrace6TraPutEiPKc");
  auto* basic = symbol<KORTrace*>(module, "BasicTracePCS");
  init(2, "Cycle", "Load", PCSMark_In, "start");
  absolute(2, "Cycle", "Work", PCSMark_Neutral, "step");
  put(basic, 1, "left open at unload");
  dlclose(module);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dlopen_cycles <library> <warm-up> <cycles>\n");
    return 2;
  }
  const int warmUp = std::atoi(argv[2]);
  const int cycles = std::atoi(argv[3]);
  for (int i = 0; i < warmUp; ++i) {
    cycle(argv[1]);
  }
  const long long before = heapInUse();
  for (int i = 0; i < cycles; ++i) {
    cycle(argv[1]);
  }
  const long long after = heapInUse();
  std::printf("bytes per cycle %lld\n", (after - before) / (cycles > 0 ? cycles : 1));
  return 0;
}
