// A chart series of bounded size. Samples are kept one per point until the
// series holds kMaxPoints; then neighbouring points are merged in pairs and
// every later point takes twice as many samples, so a trace of any length
// gives between kMaxPoints / 2 and kMaxPoints points. A point keeps the
// lowest and highest value of its samples and whether one of them was a
// reference point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemapcs_report {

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
  };

  // `reference_number` counts only when `is_reference` and `reference_known`.
  void add(std::uint64_t value, std::uint64_t line, bool is_reference = false,
           bool reference_known = false, std::uint64_t reference_number = 0);

  const std::vector<Point>& points() const { return points_; }
  std::uint64_t samples() const { return samples_; }
  std::uint64_t samples_per_point() const { return stride_; }
  std::uint64_t max_value() const { return max_; }

 private:
  void compact();

  std::vector<Point> points_;
  std::uint64_t stride_ = 1;
  std::uint64_t samples_ = 0;
  std::uint64_t max_ = 0;
};

}  // namespace zemapcs_report
