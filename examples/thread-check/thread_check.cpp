// A threaded host whose steps the report must reproduce: the main thread
// runs Load (40 MB), Parse (40 ms of CPU) and Index (20 MB), then four named
// workers each run three Task steps that overlap the other workers' Tasks.
// Every step's duration and thread CPU time, as the host measured them
// around its In and Out reports, go to standard output as CSV:
//   thread,step,index,duration us,cpu us
// Run with KORTRACE_ACTIVE=all ZEMAPCS_TracesThreads=1
// ZEMAPCS_TracesTimePrecision=us KORTRACE_OUTPUT=<trace>.
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ZEMACommon/ZEMACommon.h>

namespace {

struct TrackerTeardown : ZemalinkPCSTracker {};

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void burn_cpu_us(std::int64_t micros) {
  const std::int64_t until = thread_cpu_us() + micros;
  volatile std::uint64_t x = 1;
  while (thread_cpu_us() < until) {
    for (int i = 0; i < 1000; ++i) x = x * 6364136223846793005ULL + 1;
  }
}

std::vector<std::unique_ptr<char[]>> keep;
std::mutex keep_lock;

void allocate_mb(std::size_t mb) {
  auto block = std::make_unique<char[]>(mb << 20);
  std::memset(block.get(), 1, mb << 20);
  const std::lock_guard<std::mutex> lock(keep_lock);
  keep.push_back(std::move(block));
}

std::mutex out_lock;
std::vector<std::string> measured;

template <typename Work>
void step(const char* thread, const char* cls, const char* fn, int index, const char* info, Work work) {
  const std::int64_t t0 = now_us();
  const std::int64_t c0 = thread_cpu_us();
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, cls, fn, PCSMark_In, info);
  work();
  const std::int64_t t1 = now_us();
  const std::int64_t c1 = thread_cpu_us();
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, cls, fn, PCSMark_Out, info);
  const std::lock_guard<std::mutex> lock(out_lock);
  measured.push_back(std::string(thread) + "," + fn + "," + std::to_string(index) + "," +
                     std::to_string(t1 - t0) + "," + std::to_string(c1 - c0));
}

void worker(int n) {
  const std::string name = "worker-" + std::to_string(n);
  pthread_setname_np(pthread_self(), name.c_str());
  for (int task = 1; task <= 3; ++task) {
    const int sleep_ms = 10 + ((n * 7 + task * 11) % 6) * 10;  // 10 to 60 ms
    const std::string info = std::to_string(sleep_ms) + " ms asleep";
    step(name.c_str(), "Worker", "Task", task, info.c_str(), [&] {
      allocate_mb(static_cast<std::size_t>(2 + task));
      burn_cpu_us(2000 + 1000 * task);
      std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    });
  }
}

}  // namespace

int main() {
  pthread_setname_np(pthread_self(), "host-main");
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "tracker started");
  step("host-main", "Host", "Load", 1, "40 MB", [] { allocate_mb(40); });
  step("host-main", "Host", "Parse", 1, "40 ms of CPU", [] { burn_cpu_us(40000); });
  step("host-main", "Host", "Index", 1, "20 MB", [] { allocate_mb(20); });
  std::vector<std::thread> workers;
  for (int n = 1; n <= 4; ++n) workers.emplace_back(worker, n);
  for (std::thread& w : workers) w.join();
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Host", "main", PCSMark_Out, "all done");
  { const TrackerTeardown teardown; }
  std::printf("thread,step,index,duration us,cpu us\n");
  for (const std::string& line : measured) std::printf("%s\n", line.c_str());
  return 0;
}
