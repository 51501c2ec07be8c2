// Counts the heap allocations of the benchmark binary: HeapCount.cpp replaces
// the global allocation functions, which libZEMACommon's calls of operator new
// bind to as well.
#pragma once

namespace zema_bench {

// Calls of any global operator new so far, in all threads.
long heapAllocations();

}  // namespace zema_bench
