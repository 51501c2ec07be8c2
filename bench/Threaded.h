// The tracker with several threads at once, outside Google Benchmark (each
// figure is a whole run of threads, not a loop of one call):
//
//   fork latency:   the time fork() takes in the parent while `threads`
//                   threads report in a loop, against the same threads
//                   writing a report's bytes with plain pwrite calls;
//   thread scaling: 1, 2, 4 and 8 threads reporting in a loop for a while,
//                   the reports per second of all of them and the fewest
//                   and most reports any one thread made.
#pragma once

#include <functional>
#include <vector>

namespace zema_bench {

// Median and largest time of fork() in the parent, in milliseconds.
struct ForkLatency {
  double medianMs = 0;
  double maxMs = 0;
};

// `work` runs in a loop in each of `threads` threads while the main thread
// forks `forks` children one after another (each ends at once) and times
// every fork(). `between` runs in the main thread after each child is
// reaped (to keep the output in bounds).
ForkLatency timeForks(int threads, int forks, const std::function<void()>& work,
                      const std::function<void()>& between);

// The reports each of `threads` threads made while all of them called
// `work` in a loop for `seconds`. `between` runs in the main thread every
// few milliseconds meanwhile.
std::vector<long> countCalls(int threads, double seconds, const std::function<void()>& work,
                             const std::function<void()>& between);

}  // namespace zema_bench
