// What a tracker call costs, through the shared library as a host calls it:
//
//   Inactive/*     both channels off, against an empty call into a shared library;
//                  a Scope.h scope against the two calls it makes
//   Active/*       the detailed channel on (the probe: the basic channel on),
//                  output to the KORTRACE_OUTPUT file, against Floor/*,
//                  Limit/*, IdentityLimit/* and CheckedLimit/* (see
//                  Baselines.h), which write the same lines
//   Both/*         both channels on: a report with the probe's lines
//   psutil         after the benchmarks, psutil's equivalent sample
//                  (psutil_sample.py, Debian's python3-psutil), timed in the
//                  same run
//   Processes/*    an "Abs:" report with 0, 200 and 1,000 idle child processes
//   TextLength/*   an "Abs:" report with caller's texts of 10, 1,000 and
//                  100,000 characters each
//
// Every active benchmark counts the heap allocations of its timed loop
// ("allocs", per call). Other modes, for scripts/bench:
//   --zema_allocations    allocations per warm call of every report kind and
//                         the probe, both channels on
//   --zema_fork_latency   fork() while threads report (bench/Threaded.h)
//   --zema_thread_scaling reports per second from 1, 2, 4 and 8 threads
//   --zema_syscalls=inactive|report|probe
//                         runs calls between two getppid() markers, so that
//                         strace can show the system calls they make
//
// KORTRACE_OUTPUT is read when the library loads: without it, the program
// sets it to a file in $TMPDIR (or /tmp) and runs itself again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZEMACommon/Scope.h"
#include "ZEMACommon/ZEMACommon.h"
#include "bench/Baselines.h"
#include "bench/EmptyCall.h"
#include "bench/HeapCount.h"
#include "bench/IdleProcesses.h"
#include "bench/OwnTraceOutput.h"
#include "bench/RatioReporter.h"
#include "bench/Threaded.h"

namespace {

using zema_bench::FloorLoop;
using zema_bench::LimitLoop;
using zema_bench::SourcePlan;

constexpr const char* kClass = "Viewer";
constexpr const char* kFunction = "Load";
constexpr const char* kInformation = "model";
constexpr int kLevel = 2;
// An output file is cut back to empty (outside the timed part) when it
// would grow beyond this.
constexpr off_t kMaxOutputBytes = off_t{64} << 20;

using TrackerCall = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);

void probeCall(int level, const char* className, const char* functionName,
               ZEMAPCSTrackerMark mark, const char* information) {
  benchmark::DoNotOptimize(ZemalinkPCSTracker::ProbePhysicalMemoryLimit(
      level, className, functionName, mark, information));
}

void activate(bool basic, bool detailed) {
  BasicTracePCS.SetActive(basic);
  DetailedTracePCS.SetActive(detailed);
}

// The KORTRACE_OUTPUT file, and a file of the same kind for the baselines.
struct OutputFiles {
  std::string tracePath;
  int trace = -1;  // for truncation and size only
  std::string floorPath;
  int floor = -1;  // appended to, as the library's output is
};
OutputFiles outputs;

off_t sizeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

void truncate(int fd) {
  if (::ftruncate(fd, 0) != 0) std::perror("ftruncate");
}

// Cuts an output file back every so many calls, outside the timing.
class OutputSpace {
 public:
  OutputSpace(int fd, off_t bytesPerCall)
      : fd_(fd), every_(bytesPerCall > 0 ? std::max<off_t>(1, kMaxOutputBytes / bytesPerCall) : 1) {}
  void afterCall(benchmark::State& state) {
    if (++calls_ < every_) return;
    state.PauseTiming();
    truncate(fd_);
    state.ResumeTiming();
    calls_ = 0;
  }

 private:
  int fd_;
  off_t every_;
  off_t calls_ = 0;
};

// The lines one warm call writes, as the trace file holds them.
std::vector<std::string> linesOf(const std::function<void()>& call) {
  call();
  truncate(outputs.trace);
  call();
  std::string text(static_cast<std::size_t>(sizeOf(outputs.trace)), '\0');
  const ssize_t got = ::pread(outputs.trace, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  truncate(outputs.trace);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start + 1));
  }
  return lines;
}

std::size_t bytesOf(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  return bytes;
}

// Runs call in the timed loop, with the output kept in bounds and the heap
// allocations counted.
template <typename Call>
void timedLoop(benchmark::State& state, int outputFd, off_t bytesPerCall, Call&& call) {
  OutputSpace space(outputFd, bytesPerCall);
  const long allocationsBefore = zema_bench::heapAllocations();
  for (auto _ : state) {
    call();
    space.afterCall(state);
  }
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(zema_bench::heapAllocations() - allocationsBefore),
      benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(bytesPerCall);
}

// Idle child processes of the growth runs; every other run has none (the
// repetitions of all runs are interleaved).
zema_bench::IdleProcesses idleChildren;

// --- Inactive -----------------------------------------------------------

void inactiveEmpty(benchmark::State& state) {
  for (auto _ : state) zemaBenchEmptyCall(kLevel, kClass, kFunction, PCSMark_In, kInformation);
}

// Every static operation with both channels off (Init: a call after the
// first, which main makes).
const struct InactiveOperation {
  const char* name;
  TrackerCall call;
} kInactiveOperations[] = {
    {"Init", &ZemalinkPCSTracker::Init},
    {"PCSTop_AbsGen", &ZemalinkPCSTracker::PCSTop_AbsGen},
    {"PCSTop_DeltaFromLastPCSTop", &ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop},
    {"PCSTop_DeltaFromReference", &ZemalinkPCSTracker::PCSTop_DeltaFromReference},
    {"PCSTop_ResetReference", &ZemalinkPCSTracker::PCSTop_ResetReference},
    {"ProbePhysicalMemoryLimit", &probeCall},
};

// The call through a pointer would cost an indirect call more than the empty
// call's direct one: each operation is timed through a direct call instead.
template <TrackerCall Call>
void inactiveCall(benchmark::State& state) {
  activate(false, false);
  for (auto _ : state) Call(kLevel, kClass, kFunction, PCSMark_In, kInformation);
}

// A scope of ZEMACommon/Scope.h against the two inactive calls it makes.
void inactiveScope(benchmark::State& state) {
  activate(false, false);
  for (auto _ : state) {
    ZEMAPCS_SCOPE(kLevel, kClass, kInformation);
  }
}

void inactiveTwoChn(benchmark::State& state) {
  activate(false, false);
  for (auto _ : state) {
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(kLevel, kClass, kFunction, PCSMark_In,
                                                   kInformation);
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(kLevel, kClass, kFunction, PCSMark_Out,
                                                   kInformation);
  }
}

// --- Active against floor and limit --------------------------------------

struct ActiveCase {
  TrackerCall call;
  bool basic;
  bool detailed;
  bool report;  // a report's sample (else the probe's)
};

void activeCall(benchmark::State& state, ActiveCase c, const char* className,
                const char* functionName, const char* information) {
  activate(c.basic, c.detailed);
  const auto once = [&] { c.call(kLevel, className, functionName, PCSMark_In, information); };
  const off_t bytes = static_cast<off_t>(bytesOf(linesOf(once)));
  timedLoop(state, outputs.trace, bytes, once);
}

SourcePlan planFor(const ActiveCase& c) {
  activate(c.basic, c.detailed);
  SourcePlan plan;
  plan.files = c.report ? zema_bench::reportFiles() : zema_bench::probeFiles();
  plan.countProcesses = c.report;
  plan.lines = linesOf([&] { c.call(kLevel, kClass, kFunction, PCSMark_In, kInformation); });
  return plan;
}

void floorOf(benchmark::State& state, ActiveCase c) {
  SourcePlan plan = planFor(c);
  const off_t bytes = static_cast<off_t>(bytesOf(plan.lines));
  FloorLoop loop(std::move(plan), outputs.floor);
  timedLoop(state, outputs.floor, bytes, [&] { loop.run(); });
}

// The three limits of Baselines.h.
enum class Limit { Bare, IdentityChecked, Checked };

void limitOf(benchmark::State& state, ActiveCase c, Limit limit) {
  SourcePlan plan = planFor(c);
  plan.checkIdentities = limit != Limit::Bare;
  plan.readSizeLimit = limit == Limit::Checked;
  const off_t bytes = static_cast<off_t>(bytesOf(plan.lines));
  LimitLoop loop(std::move(plan), outputs.floor);
  timedLoop(state, outputs.floor, bytes, [&] { loop.run(); });
}

const ActiveCase kAbs{&ZemalinkPCSTracker::PCSTop_AbsGen, false, true, true};
const ActiveCase kChn{&ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop, false, true, true};
const ActiveCase kProbe{&probeCall, true, false, false};
const ActiveCase kAbsWithProbe{&ZemalinkPCSTracker::PCSTop_AbsGen, true, true, true};


void withChildren(benchmark::State& state, const std::function<void(benchmark::State&)>& run) {
  if (!idleChildren.resize(static_cast<std::size_t>(state.range(0)))) {
    state.SkipWithError("fork failed");
    return;
  }
  run(state);
}

void textLength(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  activeCall(state, kAbs, text.c_str(), text.c_str(), text.c_str());
}

// --- Modes for scripts/bench --------------------------------------------

// Allocations per warm call, both channels on.
int printAllocations() {
  activate(true, true);
  struct Kind {
    const char* name;
    TrackerCall call;
  };
  const Kind kinds[] = {
      {"PCSTop_AbsGen", &ZemalinkPCSTracker::PCSTop_AbsGen},
      {"PCSTop_DeltaFromLastPCSTop", &ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop},
      {"PCSTop_DeltaFromReference", &ZemalinkPCSTracker::PCSTop_DeltaFromReference},
      {"PCSTop_ResetReference", &ZemalinkPCSTracker::PCSTop_ResetReference},
      {"ProbePhysicalMemoryLimit", &probeCall},
  };
  constexpr int kCalls = 1000;
  const char* stamps = std::getenv("ZEMAPCS_DeactivateTracesTime");
  std::printf("allocations per warm call, both channels on, stamps %s:\n",
              stamps != nullptr && *stamps != '\0' ? "off" : "on");
  int failures = 0;
  for (const Kind& kind : kinds) {
    for (int i = 0; i < 3; ++i) kind.call(kLevel, kClass, kFunction, PCSMark_In, kInformation);
    truncate(outputs.trace);
    const long before = zema_bench::heapAllocations();
    for (int i = 0; i < kCalls; ++i) kind.call(kLevel, kClass, kFunction, PCSMark_Out, kInformation);
    const long allocations = zema_bench::heapAllocations() - before;
    truncate(outputs.trace);
    std::printf("  %-28s %g\n", kind.name, static_cast<double>(allocations) / kCalls);
    failures += allocations != 0 ? 1 : 0;
  }
  return failures == 0 ? 0 : 1;
}

// --- Threads ------------------------------------------------------------------

constexpr int kForkThreads = 8;
constexpr int kForks = 200;

// The trace file cut back, from the main thread while the others report.
void cutTrace() { truncate(outputs.trace); }

void chnReport() {
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(kLevel, kClass, kFunction, PCSMark_In,
                                                 kInformation);
}

// fork() while 8 threads report (both channels on), against 8 threads that
// write a report's bytes with pwrite at offset 0 (the file does not grow).
bool printForkLatency() {
  activate(true, true);
  const std::vector<std::string> lines = linesOf(chnReport);
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  const auto plainWrite = [&bytes] {
    benchmark::DoNotOptimize(::pwrite(outputs.floor, bytes.data(), bytes.size(), 0));
  };
  const zema_bench::ForkLatency plain =
      zema_bench::timeForks(kForkThreads, kForks, plainWrite, [] {});
  const zema_bench::ForkLatency reporting =
      zema_bench::timeForks(kForkThreads, kForks, chnReport, cutTrace);
  cutTrace();
  const double ratio = plain.medianMs > 0 ? reporting.medianMs / plain.medianMs : 0;
  const bool met = ratio <= 5.0;
  std::printf("fork() in the parent, %d forks, %d other threads (both channels on)\n", kForks,
              kForkThreads);
  std::printf("  %-36s median %8.3f ms, max %8.3f ms\n", "threads writing a report's bytes",
              plain.medianMs, plain.maxMs);
  std::printf("  %-36s median %8.3f ms, max %8.3f ms\n", "threads reporting (\"Chn:\")",
              reporting.medianMs, reporting.maxMs);
  std::printf("  median reporting / writing: %.2fx (target <= 5.0x: %s)\n", ratio,
              met ? "met" : "MISSED");
  return met;
}

// 1, 2, 4 and 8 threads making "Chn:" reports in a loop (both channels on).
// Each count runs kRounds times, the rounds interleaved (1, 2, 4, 8, then
// again), so that a drift of the machine's speed falls on every count
// alike; the rate is the median round's, the fairness the worst round's.
bool printThreadScaling() {
  activate(true, true);
  constexpr double kSeconds = 1.0;
  constexpr int kRounds = 3;
  constexpr int kThreadCounts[] = {1, 2, 4, 8};
  const char* records = std::getenv("ZEMAPCS_TracesThreads");
  const bool recordsOn = records != nullptr && std::string(records) == "1";
  std::printf("\"Chn:\" reports from several threads, both channels on, thread records %s, "
              "%.1f s each, %d rounds interleaved (median)\n",
              recordsOn ? "on" : "off", kSeconds, kRounds);
  std::printf("  %7s %14s %10s %12s %12s %10s\n", "threads", "reports/s", "vs 1", "fewest/thr",
              "most/thr", "fewest/most");
  struct Round {
    double rate = 0;
    long fewest = 0;
    long most = 0;
  };
  std::vector<std::vector<Round>> rounds(std::size(kThreadCounts));
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t t = 0; t < std::size(kThreadCounts); ++t) {
      const std::vector<long> counts = zema_bench::countCalls(kThreadCounts[t], kSeconds, chnReport, cutTrace);
      long total = 0;
      for (const long count : counts) total += count;
      rounds[t].push_back(Round{static_cast<double>(total) / kSeconds,
                                *std::min_element(counts.begin(), counts.end()),
                                *std::max_element(counts.begin(), counts.end())});
    }
  }
  double oneThread = 0;
  bool met = true;
  for (std::size_t t = 0; t < std::size(kThreadCounts); ++t) {
    std::vector<Round>& of = rounds[t];
    double worstFairness = 1;
    for (const Round& r : of) {
      const double fairness = r.most > 0 ? static_cast<double>(r.fewest) / static_cast<double>(r.most) : 0.0;
      worstFairness = std::min(worstFairness, fairness);
    }
    std::sort(of.begin(), of.end(), [](const Round& a, const Round& b) { return a.rate < b.rate; });
    const Round& median = of[of.size() / 2];
    if (kThreadCounts[t] == 1) oneThread = median.rate;
    const double scaling = oneThread > 0 ? median.rate / oneThread : 0;
    std::printf("  %7d %14.0f %9.2fx %12ld %12ld %9.2fx\n", kThreadCounts[t], median.rate, scaling, median.fewest,
                median.most, worstFairness);
    if (kThreadCounts[t] == 8) met = scaling >= 0.8 && worstFairness >= 0.5;
  }
  cutTrace();
  std::printf("  8 threads: total >= 0.8x one thread's and fewest >= 0.5x most: %s\n",
              met ? "met" : "MISSED");
  return met;
}

void marker() { benchmark::DoNotOptimize(::getppid()); }

int runBetweenMarkers(const std::string& what) {
  if (what == "inactive") {
    activate(false, false);
    constexpr int kCalls = 1000000;
    marker();
    for (int i = 0; i < kCalls; ++i) {
      for (const InactiveOperation& operation : kInactiveOperations) {
        operation.call(kLevel, kClass, kFunction, PCSMark_In, kInformation);
      }
    }
    marker();
    std::printf("%d inactive calls of each static operation\n", kCalls);
    return 0;
  }
  const ActiveCase* c = what == "report" ? &kAbs
                        : what == "chn"  ? &kChn
                        : what == "both" ? &kAbsWithProbe
                        : what == "probe" ? &kProbe
                                          : nullptr;
  if (c == nullptr) {
    std::fprintf(stderr, "--zema_syscalls: inactive, report, chn, both or probe\n");
    return 2;
  }
  activate(c->basic, c->detailed);
  for (int i = 0; i < 3; ++i) c->call(kLevel, kClass, kFunction, PCSMark_In, kInformation);
  marker();
  c->call(kLevel, kClass, kFunction, PCSMark_In, kInformation);
  marker();
  return 0;
}

// The limits' benchmark names: "Limit/" and the call's name, and so on.
const std::pair<const char*, Limit> kLimits[] = {{"Limit/", Limit::Bare},
                                                 {"IdentityLimit/", Limit::IdentityChecked},
                                                 {"CheckedLimit/", Limit::Checked}};

void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("Inactive/Empty", inactiveEmpty);
  RegisterBenchmark("Inactive/Init", inactiveCall<&ZemalinkPCSTracker::Init>);
  RegisterBenchmark("Inactive/PCSTop_AbsGen", inactiveCall<&ZemalinkPCSTracker::PCSTop_AbsGen>);
  RegisterBenchmark("Inactive/PCSTop_DeltaFromLastPCSTop",
                    inactiveCall<&ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop>);
  RegisterBenchmark("Inactive/PCSTop_DeltaFromReference",
                    inactiveCall<&ZemalinkPCSTracker::PCSTop_DeltaFromReference>);
  RegisterBenchmark("Inactive/PCSTop_ResetReference",
                    inactiveCall<&ZemalinkPCSTracker::PCSTop_ResetReference>);
  RegisterBenchmark("Inactive/ProbePhysicalMemoryLimit", inactiveCall<&probeCall>);
  RegisterBenchmark("Inactive/Scope", inactiveScope);
  RegisterBenchmark("Inactive/TwoChnCalls", inactiveTwoChn);

  const struct {
    const char* name;
    ActiveCase c;
  } active[] = {{"PCSTop_AbsGen", kAbs},
                {"PCSTop_DeltaFromLastPCSTop", kChn},
                {"ProbePhysicalMemoryLimit", kProbe}};
  for (const auto& [name, c] : active) {
    const ActiveCase copy = c;
    RegisterBenchmark((std::string("Active/") + name).c_str(), [copy](benchmark::State& s) {
      idleChildren.resize(0);
      activeCall(s, copy, kClass, kFunction, kInformation);
    });
    RegisterBenchmark((std::string("Floor/") + name).c_str(), [copy](benchmark::State& s) {
      idleChildren.resize(0);
      floorOf(s, copy);
    });
    for (const auto& [prefix, limit] : kLimits) {
      const Limit kind = limit;
      RegisterBenchmark((std::string(prefix) + name).c_str(), [copy, kind](benchmark::State& s) {
        idleChildren.resize(0);
        limitOf(s, copy, kind);
      });
    }
  }
  RegisterBenchmark("Both/PCSTop_AbsGen", [](benchmark::State& s) {
    idleChildren.resize(0);
    activeCall(s, kAbsWithProbe, kClass, kFunction, kInformation);
  });
  for (const auto& [prefix, limit] : kLimits) {
    const Limit kind = limit;
    RegisterBenchmark((std::string(prefix) + "Both/PCSTop_AbsGen").c_str(),
                      [kind](benchmark::State& s) {
                        idleChildren.resize(0);
                        limitOf(s, kAbsWithProbe, kind);
                      });
  }

  for (const long children : {0L, 200L, 1000L}) {
    RegisterBenchmark("Processes/PCSTop_AbsGen", [](benchmark::State& s) {
      withChildren(s, [](benchmark::State& t) { activeCall(t, kAbs, kClass, kFunction, kInformation); });
    })->Arg(children);
    RegisterBenchmark("Processes/Floor", [](benchmark::State& s) {
      withChildren(s, [](benchmark::State& t) { floorOf(t, kAbs); });
    })->Arg(children);
  }
  RegisterBenchmark("TextLength/PCSTop_AbsGen", [](benchmark::State& s) {
    idleChildren.resize(0);
    textLength(s);
  })->Arg(10)->Arg(1000)->Arg(100000);
}

// --- psutil -----------------------------------------------------------------

// psutil's sample in nanoseconds, median of its repetitions; empty when
// Debian's python3 with psutil cannot run it.
std::optional<double> psutilSampleNanoseconds() {
  const std::string command = std::string("/usr/bin/python3 ") + ZEMA_BENCH_PSUTIL_SCRIPT +
                              " 5 0.3 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!read || status != 0) return std::nullopt;
  return std::strtod(text, nullptr);
}

// --- The ratios ------------------------------------------------------------

// Nanoseconds below a microsecond, else microseconds.
std::string duration(double nanoseconds) {
  char text[32];
  if (nanoseconds < 1e3) {
    std::snprintf(text, sizeof text, "%.2f ns", nanoseconds);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
  }
  return text;
}

void printRatios(const zema_bench::RatioReporter& results, std::optional<double> psutilNs) {
  std::printf("\nratios (time per call, median of the repetitions)\n");
  bool allMet = true;
  const auto show = [&](const std::string& what, double a, const std::string& base, double b,
                        double r, const char* sense, double target) {
    const bool met = sense[0] == '<' ? r <= target : r >= target;
    allMet = allMet && met;
    std::printf("  %-34s %12s / %-30s %12s = %6.2fx  (target %s %.1fx: %s)\n", what.c_str(),
                duration(a).c_str(), base.c_str(), duration(b).c_str(), r, sense, target,
                met ? "met" : "MISSED");
  };
  const auto ratio = [&](const std::string& what, const std::string& base, double target) {
    const auto a = results.nanoseconds(what);
    const auto b = results.nanoseconds(base);
    if (!a || !b || *b <= 0) return;
    show(what, *a, base, *b, *a / *b, "<=", target);
  };
  for (const InactiveOperation& operation : kInactiveOperations) {
    ratio(std::string("Inactive/") + operation.name, "Inactive/Empty", 1.2);
  }
  ratio("Inactive/Scope", "Inactive/TwoChnCalls", 1.1);
  // Against the checked limit (the identity checks and the file-size limit a
  // report reads); against the identity-checked limit (no file-size limit)
  // and the bare limit (Baselines.h) without a target.
  const std::pair<const char*, const char*> reports[] = {
      {"Active/PCSTop_AbsGen", "PCSTop_AbsGen"},
      {"Active/PCSTop_DeltaFromLastPCSTop", "PCSTop_DeltaFromLastPCSTop"},
      {"Both/PCSTop_AbsGen", "Both/PCSTop_AbsGen"}};
  for (const auto& [report, limit] : reports) {
    ratio(report, std::string("CheckedLimit/") + limit, 1.1);
  }
  for (const char* base : {"IdentityLimit/", "Limit/"}) {
    for (const auto& [report, limit] : reports) {
      const auto a = results.nanoseconds(report);
      const auto b = results.nanoseconds(std::string(base) + limit);
      if (a && b && *b > 0) {
        std::printf("  (no target) %s / %s%s: %.2fx\n", report, base, limit, *a / *b);
      }
    }
  }
  ratio("Active/ProbePhysicalMemoryLimit", "Floor/ProbePhysicalMemoryLimit", 1.0);
  const auto absolute = results.nanoseconds("Active/PCSTop_AbsGen");
  const auto absoluteFloor = results.nanoseconds("Floor/PCSTop_AbsGen");
  if (absolute && absoluteFloor) {
    std::printf("  (no target) Active/PCSTop_AbsGen / Floor/PCSTop_AbsGen: %.2fx\n",
                *absolute / *absoluteFloor);
  }
  if (psutilNs && absolute) {
    // The report against psutil's sample: how many times faster.
    show("psutil sample", *psutilNs, "Active/PCSTop_AbsGen", *absolute, *psutilNs / *absolute,
         ">=", 8.0);
  } else {
    std::printf("  psutil sample: not timed (Debian's python3-psutil is missing)\n");
  }
  std::printf("\nallocations per call once warm (timed loops)\n");
  for (const char* name : {"Active/PCSTop_AbsGen", "Active/PCSTop_DeltaFromLastPCSTop",
                           "Active/ProbePhysicalMemoryLimit", "Both/PCSTop_AbsGen",
                           "TextLength/PCSTop_AbsGen/100000"}) {
    if (const auto allocs = results.counter(name, "allocs")) {
      std::printf("  %-40s %g\n", name, *allocs);
      allMet = allMet && *allocs == 0;
    }
  }
  std::printf("\ngrowth\n");
  for (const char* children : {"0", "200", "1000"}) {
    const auto report = results.nanoseconds(std::string("Processes/PCSTop_AbsGen/") + children);
    const auto floor = results.nanoseconds(std::string("Processes/Floor/") + children);
    if (report && floor) {
      std::printf("  %5s idle children: report %8.1f us, floor %8.1f us, ratio %.2fx\n", children,
                  *report / 1e3, *floor / 1e3, *report / *floor);
    }
  }
  const auto none = results.nanoseconds("Processes/PCSTop_AbsGen/0");
  const auto many = results.nanoseconds("Processes/PCSTop_AbsGen/1000");
  if (none && many) {
    const double growth = *many / *none;
    const bool met = growth <= 1.1;
    allMet = allMet && met;
    std::printf("  report with 1000 idle children / with none: %.3fx (target <= 1.1x: %s); "
                "per extra process: %.1f ns\n",
                growth, met ? "met" : "MISSED", (*many - *none) / 1000.0);
  }
  for (const char* length : {"10", "1000", "100000"}) {
    if (const auto t = results.nanoseconds(std::string("TextLength/PCSTop_AbsGen/") + length)) {
      std::printf("  texts of %6s characters: report %9.1f us\n", length, *t / 1e3);
    }
  }
  const auto shortText = results.nanoseconds("TextLength/PCSTop_AbsGen/1000");
  const auto longText = results.nanoseconds("TextLength/PCSTop_AbsGen/100000");
  if (shortText && longText) {
    std::printf("  per extra character of the three texts: %.2f ns\n",
                (*longText - *shortText) / (3.0 * 99000.0));
  }
  std::printf("\n%s\n", allMet ? "all targets met" : "some targets MISSED");
}

bool openOutputs() {
  outputs.tracePath = std::getenv("KORTRACE_OUTPUT");
  outputs.trace = ::open(outputs.tracePath.c_str(), O_RDWR | O_CLOEXEC);
  outputs.floorPath = outputs.tracePath + ".floor";
  outputs.floor = ::open(outputs.floorPath.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (outputs.trace < 0 || outputs.floor < 0) {
    std::perror("opening the output files");
    return false;
  }
  return true;
}

void removeOutputs() {
  ::close(outputs.trace);
  ::close(outputs.floor);
  ::unlink(outputs.floorPath.c_str());
  if (std::getenv("ZEMA_BENCH_OWN_OUTPUT") != nullptr) ::unlink(outputs.tracePath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = std::getenv("KORTRACE_OUTPUT");
  if (output == nullptr || *output == '\0') {
    // The new start removes its trace at the end (removeOutputs).
    ::setenv("ZEMA_BENCH_OWN_OUTPUT", "1", 1);
    return zema_bench::restartWithOwnTraceOutput(argv, "zema-bench");
  }
  if (!openOutputs()) return 1;
  activate(false, false);
  ZemalinkPCSTracker::Init(kLevel, kClass, "main", PCSMark_In, "benchmarks");

  int status = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--zema_allocations") status = printAllocations();
    if (argument == "--zema_fork_latency") status = printForkLatency() ? 0 : 1;
    if (argument == "--zema_thread_scaling") status = printThreadScaling() ? 0 : 1;
    if (argument.rfind("--zema_syscalls=", 0) == 0) {
      status = runBetweenMarkers(argument.substr(std::strlen("--zema_syscalls=")));
    }
  }
  if (status < 0) {
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    zema_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    idleChildren.resize(0);
    const std::optional<double> psutilNs = psutilSampleNanoseconds();
    printRatios(reporter, psutilNs);
    benchmark::Shutdown();
    status = 0;
  }
  removeOutputs();
  return status;
}
