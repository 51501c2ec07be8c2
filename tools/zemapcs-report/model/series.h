// A chart series of bounded size. Samples are kept one per point until the
// series holds kMaxPoints; then neighbouring points are merged in pairs and
// every later point takes twice as many samples, so a trace of any length
// gives between kMaxPoints / 2 and kMaxPoints points. A point keeps the
// lowest and highest value of its samples and whether one of them was a
// reference point, the time and the report of its first sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemapcs_report {

// Where a sample comes from: its time (on the trace's clock) and report.
struct SampleOrigin {
  bool fractional_time = false;  // a stamp with a fraction gave the time
  std::int64_t time_micros = 0;
  std::string_view mark;
  std::string_view class_name;
  std::string_view function_name;
  std::string_view information;
};


class Series {
 public:
  static constexpr std::size_t kMaxPoints = 1024;

  struct Point {
    std::uint64_t first_sample = 0;  // 0-based number of its first sample
    std::uint64_t samples = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t line = 0;  // trace line of its first sample
    bool reference = false;  // a "Ref:" sample falls in it
    std::uint64_t reference_number = 0;  // of its first "Ref:" sample
    bool reference_known = false;        // false when that reference field was empty
    std::int64_t first_time_micros = 0;  // of its first and last sample, when timed
    std::int64_t last_time_micros = 0;
    std::string mark;                    // the report of its first sample
    std::string step;                    // "Class:Function"
    std::string information;
  };

  // `reference_number` counts only when `is_reference` and `reference_known`.
  void add(std::uint64_t value, std::uint64_t line, bool is_reference = false,
           bool reference_known = false, std::uint64_t reference_number = 0,
           const SampleOrigin& origin = SampleOrigin{});

  const std::vector<Point>& points() const { return points_; }
  std::uint64_t samples() const { return samples_; }
  std::uint64_t samples_per_point() const { return stride_; }
  std::uint64_t max_value() const { return max_; }
  // True when every sample has a time from a stamp with a fraction, in
  // order: the chart's x axis can be time then.
  bool timed() const { return samples_ > 0 && timed_; }

 private:
  void compact();

  std::vector<Point> points_;
  std::uint64_t stride_ = 1;
  std::uint64_t samples_ = 0;
  std::uint64_t max_ = 0;
  bool timed_ = true;
  std::int64_t last_time_ = 0;
};

}  // namespace zemapcs_report
