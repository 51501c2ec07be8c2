// A host program that traces the footprint of a small workload: memory
// allocated and touched, CPU burnt, memory freed. Each step reports what it
// cost ("Chn:"), and the run shows the other report kinds along the way.
//
// Both channels are switched on unless KORTRACE_ACTIVE says otherwise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
