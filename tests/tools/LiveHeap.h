// Bytes on the heap of a test binary: linking LiveHeap.cpp replaces the
// global operator new and delete to keep the live and the highest live
// byte counts.
#pragma once

#include <cstddef>

namespace zemapcs_report_test {

// Bytes allocated with operator new and not yet deleted, in all threads.
std::size_t live_heap_bytes();
// The highest live_heap_bytes() since the last reset_peak_heap_bytes().
std::size_t peak_heap_bytes();
void reset_peak_heap_bytes();

}  // namespace zemapcs_report_test
