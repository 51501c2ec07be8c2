// A chart series of bounded size, reduced while it streams in. Up to
// kMaxPoints samples are all kept; past it the series is reduced to at most
// kMaxColumns columns over its x axis (the time from the first sample when
// every sample has a time with a fraction, else the sample's number), each
// keeping its lowest and its highest sample (model/column_reduction.h). A
// kept point is a real sample: its value, time and line are exact. The
// reference points are kept apart, the first of each column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/column_reduction.h"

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
  static constexpr std::size_t kMaxColumns = 2000;  // about the widest screen, in pixels
  static constexpr std::size_t kMaxPoints = 2 * kMaxColumns;
  // The points keep their report's texts while the series holds at most
  // this many samples (a chart marks each point with its report then).
  static constexpr std::size_t kMaxPointsWithTexts = 120;

  struct Point {
    std::uint64_t sample = 0;  // 0-based number of the sample
    std::uint64_t value = 0;
    std::uint64_t line = 0;    // trace line of the sample
    std::int64_t time_micros = 0;
    std::string mark;          // the report, while kMaxPointsWithTexts hold
    std::string step;          // "Class:Function"
    std::string information;
  };

  struct Reference {
    std::uint64_t sample = 0;
    std::int64_t time_micros = 0;
    std::uint64_t line = 0;
    bool known = false;  // false when the reference field was empty
    std::uint64_t number = 0;
  };

  // `reference_number` counts only when `is_reference` and `reference_known`.
  void add(std::uint64_t value, std::uint64_t line, bool is_reference = false,
           bool reference_known = false, std::uint64_t reference_number = 0,
           const SampleOrigin& origin = SampleOrigin{});

  // The kept samples, in trace order.
  const std::vector<Point>& points() const { return points_.kept(); }
  // The reference samples, in trace order (the first of each column once
  // there are more than kMaxPoints).
  const std::vector<Reference>& references() const { return references_.kept(); }
  std::uint64_t samples() const { return samples_; }
  // True once samples were left out; columns() tells how many columns the
  // kept points stand for then.
  bool reduced() const { return points_.reduced(); }
  std::size_t columns() const { return points_.columns(); }
  std::uint64_t max_value() const { return max_; }
  // True when every sample has a time from a stamp with a fraction, in
  // order: the chart's x axis can be time then.
  bool timed() const { return samples_ > 0 && timed_; }
  std::int64_t first_time_micros() const { return first_time_; }
  std::int64_t last_time_micros() const { return last_time_; }

 private:
  void drop_texts();

  ColumnReduction<std::uint64_t, Point> points_{kMaxPoints};
  // All of equal value: a column keeps its first.
  ColumnReduction<int, Reference> references_{kMaxPoints};
  std::uint64_t samples_ = 0;
  std::uint64_t max_ = 0;
  bool timed_ = true;
  std::int64_t first_time_ = 0;
  std::int64_t last_time_ = 0;
};

}  // namespace zemapcs_report
