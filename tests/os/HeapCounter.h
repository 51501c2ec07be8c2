// Counts the heap allocations of a test binary: linking HeapCounter.cpp
// replaces the global operator new.
#pragma once

namespace zema {
namespace test {

// Calls of any global operator new so far, in all threads.
long heapAllocations();

}  // namespace test
}  // namespace zema
