/*
 * Runs a caller's function in several threads at once while the calling thread either times fork()
 * or waits out a period. Both entry points build a Workers object, whose constructor returns only
 * after releasing its threads together, then do their own work and call stop(). Atomic flags carry
 * the start and stop signals, and the counts are read only after the joins.
 */
#include "bench/Threaded.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace zema_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Threads that call `work` until stopped, all started before the first call
// of any of them, each counting its own calls.
class Workers {
 public:
  Workers(int threads, const std::function<void()>& work) : counts_(threads) {
    for (int t = 0; t < threads; ++t) {
      // `work` is captured by reference, so the caller's function must outlive the join.
      threads_.emplace_back([this, t, &work] {
        ready_.fetch_add(1);
        while (!go_.load()) std::this_thread::yield();
        long calls = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          work();
          ++calls;
        }
        // Each thread writes only its own slot, once, so counting adds no shared writes to the
        // loop.
        counts_[static_cast<std::size_t>(t)] = calls;
      });
    }
    while (ready_.load() < threads) std::this_thread::yield();
    go_.store(true);
  }
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  std::vector<long> stop() {
    stop_.store(true);
    for (std::thread& thread : threads_) {
      // The joinable() test lets the destructor call stop() again after an explicit stop().
      if (thread.joinable()) thread.join();
    }
    return counts_;
  }

 private:
  std::atomic<int> ready_{0};
  std::atomic<bool> go_{false};
  std::atomic<bool> stop_{false};
  std::vector<long> counts_;
  std::vector<std::thread> threads_;
};

}  // namespace

ForkLatency timeForks(int threads, int forks, const std::function<void()>& work,
                      const std::function<void()>& between) {
  Workers workers(threads, work);
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(forks));
  for (int i = 0; i < forks; ++i) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    // _exit skips exit handlers and stdio flushing, so the child cannot write the parent's
    // buffered output a second time.
    if (pid == 0) ::_exit(0);
    const Clock::time_point end = Clock::now();
    // A failed fork ends the run; the times gathered so far still count.
    if (pid < 0) break;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    between();
  }
  workers.stop();
  ForkLatency latency;
  if (ms.empty()) return latency;
  std::sort(ms.begin(), ms.end());
  // With 200 samples this takes ms[100], the upper of the two middle values.
  latency.medianMs = ms[ms.size() / 2];
  latency.maxMs = ms.back();
  return latency;
}

std::vector<long> countCalls(int threads, double seconds, const std::function<void()>& work,
                             const std::function<void()>& between) {
  Workers workers(threads, work);
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    between();
  }
  return workers.stop();
}

}  // namespace zema_bench
