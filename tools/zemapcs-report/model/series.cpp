/*
 * Adds samples one by one to a list of points and a list of references that share one x axis. The
 * axis is time since the first sample until a stamp without a fraction or a step back in time
 * switches both lists to sample numbers for good.
 */
#include "model/series.h"

#include <algorithm>

namespace zemapcs_report {

void Series::add(std::uint64_t value, std::uint64_t line, bool is_reference, bool reference_known,
                 std::uint64_t reference_number, const SampleOrigin& origin) {
  if (samples_ == 0) first_time_ = origin.time_micros;
  if (timed_ && (!origin.fractional_time || (samples_ > 0 && origin.time_micros < last_time_))) {
    // The x axis is the sample's number from now on.
    timed_ = false;
    points_.position_by_number();
    references_.position_by_number();
  }
  last_time_ = origin.time_micros;
  const std::uint64_t number = samples_;
  // Cannot go below zero: a sample earlier than the last one has already ended timed_.
  const std::uint64_t position = timed_ ? static_cast<std::uint64_t>(origin.time_micros - first_time_) : number;
  const bool with_texts = number < kMaxPointsWithTexts;
  points_.add(position, value, [&](Point& p) {
    p.sample = number;
    p.value = value;
    p.line = line;
    p.time_micros = origin.time_micros;
    if (!with_texts) return;
    p.mark.assign(origin.mark.data(), origin.mark.size());
    p.step.assign(origin.class_name.data(), origin.class_name.size());
    p.step += ':';
    p.step.append(origin.function_name.data(), origin.function_name.size());
    p.information.assign(origin.information.data(), origin.information.size());
  });
  if (is_reference) {
    references_.add(position, 0, [&](Reference& r) {
      r = Reference{number, origin.time_micros, line, reference_known, reference_known ? reference_number : 0};
    });
  }
  max_ = samples_ == 0 ? value : std::max(max_, value);
  ++samples_;
  // True once, at the first sample past the limit; later samples store no texts.
  if (samples_ == kMaxPointsWithTexts + 1) drop_texts();
}

// Past kMaxPointsWithTexts no point shows its report: their texts go.
void Series::drop_texts() {
  points_.visit_kept([](Point& p) {
    // Swapping with an empty string gives the memory back, where clear would usually keep the
    // capacity.
    std::string().swap(p.mark);
    std::string().swap(p.step);
    std::string().swap(p.information);
  });
}

}  // namespace zemapcs_report
