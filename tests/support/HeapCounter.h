// Counts the heap of a test binary: linking HeapCounter.cpp replaces the
// global operator new and delete with ones that count calls and live bytes.
#pragma once

#include <cstddef>

namespace zema {
namespace test {

// Calls of any global operator new so far, in all threads.
long heapAllocations();

// Bytes allocated with operator new and not yet deleted, in all threads.
std::size_t liveHeapBytes();
// The highest liveHeapBytes() since the last resetPeakHeapBytes().
std::size_t peakHeapBytes();
void resetPeakHeapBytes();

}  // namespace test
}  // namespace zema
