// Writes a realistic trace for the report tool's benchmark by running the
// library itself: a main thread and a few workers make nested In and Out
// steps, neutral points, reference points and "Rel:"/"Abs:" reports, with
// both channels on, until the trace file holds the bytes asked for. The
// host adds a line of its own now and then. Stamps, thread records and the
// output file come from the environment the caller sets:
//
//   KORTRACE_ACTIVE=all KORTRACE_OUTPUT=trace.txt ZEMAPCS_TracesTimePrecision=us
//   ZEMAPCS_TracesThreads=1 zema_trace_generator BYTES [WORKERS]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "ZEMACommon/ZEMACommon.h"

namespace {

constexpr const char* kClasses[] = {"Viewer", "Ns::Loader", "Model", "Renderer", "Cache"};
constexpr const char* kFunctions[] = {"open", "load", "parse", "draw", "flush", "evict", "index"};

std::uint64_t file_bytes(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// One unit of work: a step holding two or three inner steps, now and then
// a reference point and the other reports.
void work_unit(unsigned thread, std::uint64_t unit) {
  const char* outer_class = kClasses[(thread + unit) % 5];
  const char* outer = kFunctions[unit % 7];
  const std::string info = "unit " + std::to_string(unit) + " of thread " + std::to_string(thread);
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, outer_class, outer, PCSMark_In, info.c_str());
  const unsigned inner_steps = 2 + static_cast<unsigned>(unit % 2);
  for (unsigned i = 0; i < inner_steps; ++i) {
    const char* inner = kFunctions[(unit + i + 3) % 7];
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Worker", inner, PCSMark_In, "inner step");
    std::vector<char> touch(static_cast<std::size_t>((unit * 7919 + i) % 65536), 'x');
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Worker", inner, PCSMark_Out,
                                                   touch.empty() ? "" : "inner step");
  }
  if (unit % 50 == 0) {
    ZemalinkPCSTracker::PCSTop_ResetReference(2, outer_class, outer, PCSMark_Neutral, "checkpoint");
  }
  if (unit % 10 == 3) {
    ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, outer_class, outer, PCSMark_Neutral, "since checkpoint");
    ZemalinkPCSTracker::PCSTop_AbsGen(2, outer_class, outer, PCSMark_Neutral, "absolute");
  }
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, outer_class, outer, PCSMark_Out, info.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zema_trace_generator BYTES [WORKERS]\n");
    return 2;
  }
  const std::uint64_t bytes = std::strtoull(argv[1], nullptr, 10);
  const unsigned workers = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 3;
  const char* output = std::getenv("KORTRACE_OUTPUT");
  if (output == nullptr) {
    std::fprintf(stderr, "zema_trace_generator: set KORTRACE_OUTPUT to the trace file\n");
    return 2;
  }
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_Neutral, "start");
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (unsigned t = 1; t <= workers; ++t) {
    threads.emplace_back([t, &done] {
      for (std::uint64_t unit = 0; !done.load(std::memory_order_relaxed); ++unit) work_unit(t, unit);
    });
  }
  for (std::uint64_t unit = 0; file_bytes(output) < bytes; ++unit) {
    work_unit(0, unit);
    if (unit % 200 == 0) {
      // The host's own output, in the same file.
      if (std::FILE* f = std::fopen(output, "a")) {
        std::fprintf(f, "host: checkpoint %llu, queue=%llu\n", static_cast<unsigned long long>(unit),
                     static_cast<unsigned long long>(unit % 17));
        std::fclose(f);
      }
    }
  }
  done = true;
  for (std::thread& t : threads) t.join();
  return 0;
}
