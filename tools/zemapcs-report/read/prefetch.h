// Asks the processor to fetch the cache line at `address` ahead of its use:
// memory that another core wrote (a line the parsing threads made) then
// arrives while the work before it goes on, instead of stalling the access.
// A hint only: an address past an object's end is never read.
#pragma once

namespace zemapcs_report {

inline void prefetch_for_read(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, 0);
#else
  (void)address;
#endif
}

// The same, for a line about to be written: it arrives owned, so the
// store does not wait for the other cores to give it up.
inline void prefetch_for_write(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

}  // namespace zemapcs_report
