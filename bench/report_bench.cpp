// Benchmarks of the trace report: summarising a synthetic trace of up to a
// million records, streamed from a generator so that the trace itself takes
// no memory, and parsing single lines. peak_rss_MiB is the process's peak
// resident set (getrusage) after the run: it stays flat as the record count
// grows, since the report keeps bounded state.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "model/summary.h"
#include "model/trace_summary.h"
#include "read/line_parser.h"
#include "read/trace_reader.h"
#include "report.h"
#include "write/html.h"
#include "write/text.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace {

using namespace zemapcs_report;

double peak_rss_mib() {
#if defined(__unix__) || defined(__APPLE__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
#endif
#else
  return 0;
#endif
}

// A trace as a tracked host writes it: per report two probe lines and nine
// records, now and then a line of the host's own; modes cycle through
// "Ref:", "Chn:", "Abs:" and "Rel:", callers through a few dozen steps.
class TraceGenerator : public std::streambuf {
 public:
  explicit TraceGenerator(std::uint64_t records) : records_left_(records) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (records_left_ == 0) return traits_type::eof();
    buffer_.clear();
    write_report();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) buffer_.append(text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
  }

  void write_report() {
    static constexpr std::array<const char*, 4> kModes{"Ref:", "Chn:", "Abs:", "Rel:"};
    static constexpr std::array<const char*, 3> kMarks{"|", "=>", "<="};
    std::uint64_t k = report_++;
    const char* mode = kModes[k % 10 == 0 ? 0 : (k % 10 < 7 ? 1 : (k % 10 < 9 ? 2 : 3))];
    if (k % 10 == 0) ++reference_;
    const char* mark = kMarks[k % 3];
    unsigned step = static_cast<unsigned>(k % 37);
    unsigned s = static_cast<unsigned>(k % 86400);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u,", s / 3600, s / 60 % 60, s % 60);
    std::uint64_t ws = 100 + k % 900;
    bool change = mode[1] == 'h' || mode[1] == 'e';
    long long d = static_cast<long long>(k % 21) - 10;

    if (k % 50 == 0) buffer_ += "host: working on the next batch of documents\n";
    line("%sZEMAPCS::Time:,%s,Comp%u:Step%u,item %llu, Elapsed=%llu s, Kernel=1 s,  TotalCores=3 s\n",
         stamp, mark, step % 7, step, static_cast<unsigned long long>(k), static_cast<unsigned long long>(k / 4));
    line("%sZEMAPCS::Memory:,%s,Comp%u:Step%u,item %llu, Load=41%%, Process=%llu MBytes, Physical=6540 "
         "MBytes, Paged=9120 MBytes\n",
         stamp, mark, step % 7, step, static_cast<unsigned long long>(k), static_cast<unsigned long long>(ws));
    const char* head = "%sZEMAPCSDETAILED:%s,%s,%s,%s,Comp%u:Step%u,item %llu,";
    std::string ref = mode[1] == 'b' ? "0" : std::to_string(reference_);
    auto lead = [&](const char* label) {
      line(head, stamp, label, mode, ref.c_str(), mark, step % 7, step, static_cast<unsigned long long>(k));
    };
    auto v = [&](long long absolute, long long delta) { return change ? delta : absolute; };
    const std::pair<const char*, int> groups[] = {
        {":Time", 4}, {":ProcessPage:", 3}, {":ProcessQuota:", 4}, {":ProcessSet:", 3},
        {":MemoryLoad:", 7}, {":MemoryCommit:", 3}, {":MemorySys:", 3}, {":MemoryKernel:", 4},
        {":MemoryCount:", 3}};
    for (const auto& [label, values] : groups) {
      if (records_left_ == 0) return;
      --records_left_;
      lead(label);
      if (label[1] == 'T') {
        line("2024-03-05 08:40:02,%lld,%lld,%lld\n", v(1, 0), v(3, 1), v(static_cast<long long>(k), 1));
        continue;
      }
      for (int i = 0; i < values; ++i) {
        long long base = label[8] == 'S' ? static_cast<long long>(ws) + i : 1000 + i;
        line(i + 1 < values ? "%lld," : "%lld\n", v(base, d + i));
      }
    }
  }

  std::uint64_t records_left_;
  std::uint64_t report_ = 0;
  std::uint64_t reference_ = 0;
  std::string buffer_;
};

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_SummariseTrace(benchmark::State& state) {
  const auto records = static_cast<std::uint64_t>(state.range(0));
  NullBuffer null_buffer;
  std::ostream null_stream(&null_buffer);
  std::uint64_t seen = 0;
  std::uint64_t lines = 0;
  for (auto _ : state) {
    TraceGenerator generator(records);
    std::istream trace(&generator);
    TraceSummary summary;
    if (!read_trace(trace, "generated", summary, nullptr, null_stream, nullptr)) {
      state.SkipWithError("read failed");
      return;
    }
    const Summary model = compose_summary(summary);
    write_text(null_stream, model);
    std::ostringstream page;
    write_html(page, model);
    benchmark::DoNotOptimize(page.str().data());
    if (summary.unparsed() != 0) {
      state.SkipWithError("the generated trace did not parse");
      return;
    }
    seen = summary.records();
    lines = summary.lines().physical_lines;
  }
  if (seen != records) state.SkipWithError("not every record was read");
  state.counters["records"] = static_cast<double>(seen);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(seen), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
// Ascending sizes: the peak RSS of the larger run would show any growth.
BENCHMARK(BM_SummariseTrace)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseRecordLine(benchmark::State& state) {
  const std::string line =
      "09:41:08,ZEMAPCSDETAILED::MemoryLoad:,Chn:,12,=>,Ns::Viewer:Open,load model,-3,0,-120,0,-118,0,-2";
  ParsedLine parsed;
  for (auto _ : state) {
    ParseResult result = parse_library_line(line, parsed);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(parsed.record.value(2).magnitude);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseRecordLine);

// Takes every call's figures, as a handler that keeps them would.
class TouchingHandler : public TraceHandler {
 public:
  void on_record(const Frame& frame, const Record& record) override {
    benchmark::DoNotOptimize(frame.time);
    benchmark::DoNotOptimize(record.value(0).magnitude);
  }
  void on_thread(const Frame& /*frame*/, const ThreadRecord& thread) override {
    benchmark::DoNotOptimize(thread.thread_id);
  }
  void on_probe(const Frame& /*frame*/, const ProbeLine& probe) override {
    benchmark::DoNotOptimize(probe.figures[0]);
  }
};

// The trace to parse: the first 64 MiB of the file ZEMA_REPORT_BENCH_TRACE
// names (a trace written by zema_trace_generator, with microsecond stamps),
// or else 300000 records of the generator above.
std::string bench_trace() {
  constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  std::string text;
  if (const char* path = std::getenv("ZEMA_REPORT_BENCH_TRACE")) {
    std::ifstream in(path, std::ios::binary);
    text.resize(kMaxBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
  }
  TraceGenerator generator(300000);
  std::istream in(&generator);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return text;
}

// The parse alone, from an in-memory trace in 256 KiB pieces as the block
// reader hands them on: the figure to watch when the parser changes.
void BM_ParseTrace(benchmark::State& state) {
  static const std::string trace = bench_trace();
  constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  std::uint64_t library_lines = 0;
  for (auto _ : state) {
    TouchingHandler handler;
    TraceReader reader(handler);
    for (std::size_t at = 0; at < trace.size(); at += kPieceBytes) {
      reader.consume(std::string_view(trace).substr(at, kPieceBytes));
    }
    reader.end_input();
    if (reader.stats().unparsed_lines != 0) {
      state.SkipWithError("the trace did not parse");
      return;
    }
    library_lines = reader.stats().library_lines;
  }
  state.counters["library_lines"] = static_cast<double>(library_lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * trace.size()));
}
BENCHMARK(BM_ParseTrace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
