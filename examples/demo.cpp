// A host program that traces the footprint of a small workload: memory
// allocated and touched, CPU burnt, memory freed. Each step reports what it
// cost ("Chn:"), and the run shows the other report kinds along the way.
//
// Halfway, two named worker threads run tasks of their own at the same
// time as each other: with ZEMAPCS_TracesThreads=1 (scripts/demo sets it)
// every report names its thread, and the report shows a tree and a
// timeline row per thread.
//
// Both channels are switched on unless KORTRACE_ACTIVE says otherwise.
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ZEMACommon/ZEMACommon.h>

namespace {

constexpr const char* kClass = "Demo";

// The tracker's teardown is its protected destructor.
struct TrackerTeardown : ZemalinkPCSTracker {};

std::vector<std::unique_ptr<char[]>> blocks;

void allocateAndTouch(std::size_t megabytes) {
  auto block = std::make_unique<char[]>(megabytes << 20);
  std::memset(block.get(), 1, megabytes << 20);  // touch every page
  blocks.push_back(std::move(block));
}

std::uint64_t burnCpu(std::uint64_t rounds) {
  std::uint64_t value = 88172645463325252ULL;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    value ^= value << 13;
    value ^= value >> 7;
    value ^= value << 17;
  }
  return value;
}

// One step of the workload: "Chn:" reports on entry and exit tell what the
// step cost, and an "Abs:" report after it gives the figures it left.
void step(const char* function, const char* information, void (*work)()) {
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, kClass, function, PCSMark_In, information);
  work();
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, kClass, function, PCSMark_Out, information);
  ZemalinkPCSTracker::PCSTop_AbsGen(2, kClass, function, PCSMark_Neutral, "after the step");
}

volatile std::uint64_t sink;
std::mutex blocksLock;

// A worker: three tasks of a little memory, CPU and waiting each.
void worker(const char* name, int pauseMs) {
  pthread_setname_np(pthread_self(), name);
  for (int task = 1; task <= 3; ++task) {
    const std::string information = "task " + std::to_string(task);
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Worker", "Task", PCSMark_In, information.c_str());
    {
      const std::lock_guard<std::mutex> lock(blocksLock);
      allocateAndTouch(4);
    }
    sink = burnCpu(20'000'000ULL);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs * task));
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Worker", "Task", PCSMark_Out, information.c_str());
  }
}

}  // namespace

int main() {
  if (std::getenv("KORTRACE_ACTIVE") == nullptr) {
    BasicTracePCS.SetActive(true);
    DetailedTracePCS.SetActive(true);
  }
  ZemalinkPCSTracker::Init(2, kClass, "main", PCSMark_In, "tracker started");

  // First stage: build up.
  step("LoadModel", "64 MB, touched", [] { allocateAndTouch(64); });
  step("BuildIndex", "32 MB, touched", [] { allocateAndTouch(32); });
  step("Compute", "busy loop, 1.5e9 rounds", [] { sink = burnCpu(1'500'000'000ULL); });
  step("WarmCache", "48 MB in 3 blocks", [] {
    for (int i = 0; i < 3; ++i) {
      allocateAndTouch(16);
    }
  });
  // Two workers at once, while the main thread waits for them.
  step("Workers", "two threads, three tasks each", [] {
    std::thread loader(worker, "loader", 30);
    std::thread indexer(worker, "indexer", 45);
    loader.join();
    indexer.join();
  });
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, kClass, "main", PCSMark_Neutral,
                                                "first stage, since start");

  // Second stage, measured from a reference point of its own: tear down.
  ZemalinkPCSTracker::PCSTop_ResetReference(2, kClass, "main", PCSMark_Neutral, "second stage");
  step("DropCache", "free the cache", [] { blocks.resize(2); });
  step("Release", "free model and index", [] { blocks.clear(); });
  step("Scratch", "16 MB, touched, freed", [] {
    allocateAndTouch(16);
    blocks.clear();
  });
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, kClass, "main", PCSMark_Out,
                                                "second stage, all freed");

  { const TrackerTeardown teardown; }
  return 0;
}
