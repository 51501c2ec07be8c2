#include "model/series.h"

#include <algorithm>

namespace zemapcs_report {

void Series::add(std::uint64_t value, std::uint64_t line, bool is_reference, bool reference_known,
                 std::uint64_t reference_number, const SampleOrigin& origin) {
  if (!origin.fractional_time || (samples_ > 0 && origin.time_micros < last_time_)) timed_ = false;
  last_time_ = origin.time_micros;
  if (points_.empty() || points_.back().samples == stride_) {
    if (points_.size() == kMaxPoints) compact();
  }
  if (points_.empty() || points_.back().samples >= stride_) {
    Point p;
    p.first_sample = samples_;
    p.low = p.high = value;
    p.line = line;
    p.first_time_micros = origin.time_micros;
    p.mark.assign(origin.mark.data(), origin.mark.size());
    p.step.assign(origin.class_name.data(), origin.class_name.size());
    p.step += ':';
    p.step.append(origin.function_name.data(), origin.function_name.size());
    p.information.assign(origin.information.data(), origin.information.size());
    points_.push_back(std::move(p));
  }
  Point& p = points_.back();
  p.last_time_micros = origin.time_micros;
  ++p.samples;
  p.low = std::min(p.low, value);
  p.high = std::max(p.high, value);
  if (is_reference && !p.reference) {
    p.reference = true;
    p.reference_known = reference_known;
    p.reference_number = reference_number;
  }
  max_ = samples_ == 0 ? value : std::max(max_, value);
  ++samples_;
}

void Series::compact() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < points_.size(); i += 2, ++out) {
    Point merged = std::move(points_[i]);
    if (i + 1 < points_.size()) {
      const Point& next = points_[i + 1];
      merged.samples += next.samples;
      merged.last_time_micros = next.last_time_micros;
      merged.low = std::min(merged.low, next.low);
      merged.high = std::max(merged.high, next.high);
      if (!merged.reference && next.reference) {
        merged.reference = true;
        merged.reference_known = next.reference_known;
        merged.reference_number = next.reference_number;
      }
    }
    points_[out] = std::move(merged);
  }
  points_.resize(out);
  stride_ *= 2;
}

}  // namespace zemapcs_report
