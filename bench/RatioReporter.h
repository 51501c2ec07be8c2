// The console reporter, keeping each benchmark's time per iteration (the
// median where repetitions ran) and its counters, so that main can print
// the ratios the benchmarks are there for.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace zema_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter();
  void ReportRuns(const std::vector<Run>& runs) override;

  // Nanoseconds per iteration of the named benchmark.
  std::optional<double> nanoseconds(const std::string& name) const;
  std::optional<double> counter(const std::string& name, const std::string& counterName) const;

 private:
  struct Figures {
    double nanoseconds = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Figures> medians_;
  std::map<std::string, Figures> singles_;
  const Figures* find(const std::string& name) const;
};

}  // namespace zema_bench
