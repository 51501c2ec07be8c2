// Asks the processor to fetch the cache line at `address` ahead of its use:
// memory that another core wrote (a line the parsing threads made) then
// arrives while the work before it goes on, instead of stalling the access.
// A hint only: an address past an object's end is never read.
#pragma once

#include <cstddef>

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zemapcs_report {

inline constexpr std::size_t kCacheLineBytes = 64;

inline void prefetch_for_read(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, 0);
#else
  (void)address;
#endif
}

#if defined(__GNUC__) && defined(__x86_64__)
// PREFETCHW, which the compiler emits only for targets that name it (else a
// prefetch for reading, which leaves the store to wait for the other cores
// still). Asked of the processor once: a few early 64-bit ones lack it.
inline const bool kHasPrefetchForWrite = [] {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
}();
#endif

// The same, for a line about to be written: it arrives owned, so the
// store does not wait for the other cores to give it up. Measured: a
// third of the replaying thread's time went into such waits.
inline void prefetch_for_write(const void* address) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (kHasPrefetchForWrite) {
    __asm__("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
  } else {
    __builtin_prefetch(address, 1);
  }
#elif defined(__GNUC__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

// Every cache line of an object of `bytes` bytes at `object`.
inline void prefetch_lines_for_read(const void* object, std::size_t bytes) {
  const char* at = static_cast<const char*>(object);
  for (std::size_t offset = 0; offset < bytes; offset += kCacheLineBytes) prefetch_for_read(at + offset);
}
inline void prefetch_lines_for_write(const void* object, std::size_t bytes) {
  const char* at = static_cast<const char*>(object);
  for (std::size_t offset = 0; offset < bytes; offset += kCacheLineBytes) prefetch_for_write(at + offset);
}

}  // namespace zemapcs_report
