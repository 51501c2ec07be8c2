// What the thread record adds to a report: the same report with the record
// off and on, in one run, repetitions interleaved, each against the other.
// Linked with the library's internal build, so that one process can turn the
// record on and off (ZEMAPCS_TracesThreads decides once per process).
//
// Output goes to a file (KORTRACE_OUTPUT, cut back outside the timing), as in
// tracker_bench: the cost of writing the tenth record's bytes is counted.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/channels/Channels.h"
#include "bench/OwnTraceOutput.h"
#include "bench/RatioReporter.h"

namespace {

using Report = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);

int traceFd = -1;
constexpr int kCallsBetweenCuts = 20'000;  // about 20 MB of trace

void reportWith(benchmark::State& state, Report report, bool threadRecord) {
  TracesThreadRecords.store(threadRecord);
  report(2, "Viewer", "Open", PCSMark_In, "benchmark");  // warm
  int calls = 0;
  for (auto _ : state) {
    report(2, "Viewer", "Open", PCSMark_In, "benchmark");
    if (++calls == kCallsBetweenCuts) {
      state.PauseTiming();
      if (::ftruncate(traceFd, 0) != 0) std::perror("ftruncate");
      state.ResumeTiming();
      calls = 0;
    }
  }
}

void ratio(const zema_bench::RatioReporter& results, const std::string& report) {
  const auto on = results.nanoseconds("ThreadRecord/On/" + report);
  const auto off = results.nanoseconds("ThreadRecord/Off/" + report);
  if (!on || !off || *off <= 0) return;
  const double r = *on / *off;
  std::printf("  %-28s on %8.2f us / off %8.2f us = %5.3fx  (target <= 1.08x: %s)\n",
              report.c_str(), *on / 1e3, *off / 1e3, r, r <= 1.08 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = std::getenv("KORTRACE_OUTPUT");
  if (output == nullptr || *output == '\0') {
    return zema_bench::restartWithOwnTraceOutput(argv, "zema-thread-bench");
  }
  traceFd = ::open(output, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (traceFd < 0) {
    std::perror(output);
    return 1;
  }
  DetailedTracePCS.SetActive(true);
  ZemalinkPCSTracker::Init(2, "Bench", "main", PCSMark_In, "thread record");

  const struct {
    const char* name;
    Report report;
  } reports[] = {{"PCSTop_AbsGen", &ZemalinkPCSTracker::PCSTop_AbsGen},
                 {"PCSTop_DeltaFromLastPCSTop", &ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop}};
  for (const auto& [name, report] : reports) {
    const Report call = report;
    benchmark::RegisterBenchmark((std::string("ThreadRecord/Off/") + name).c_str(),
                                 [call](benchmark::State& s) { reportWith(s, call, false); });
    benchmark::RegisterBenchmark((std::string("ThreadRecord/On/") + name).c_str(),
                                 [call](benchmark::State& s) { reportWith(s, call, true); });
  }
  benchmark::Initialize(&argc, argv);
  zema_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nthread record on against off (time per report, median of the repetitions)\n");
  for (const auto& entry : reports) ratio(reporter, entry.name);
  benchmark::Shutdown();
  ::close(traceFd);
  ::unlink(output);
  return 0;
}
