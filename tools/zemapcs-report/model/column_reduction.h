// A stream of samples reduced, as it arrives, to at most a fixed number of
// columns over their position (a time or a sample number, never
// decreasing), each column keeping its lowest and its highest sample in
// the order they came: spikes and dips survive, and every kept sample is a
// real one with its own value and payload.
//
// While the samples fit in `max_points` all are kept. Past it, the columns'
// width becomes the smallest power of two that fits the positions so far
// into max_points / 2 columns; when a later position falls past the last
// column, neighbouring columns merge in pairs and the width doubles. So the
// reduction holds at most max_points samples whatever the stream's length,
// without knowing its span in advance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zemapcs_report {

template <typename Value, typename Payload>
class ColumnReduction {
 public:
  // `max_points` is at least 2.
  explicit ColumnReduction(std::size_t max_points)
      : max_points_(max_points), max_columns_(max_points / 2) {}

  // Adds the next sample; `fill(Payload&)` writes its payload, and is called
  // only when the sample is kept (the payload may hold a dropped sample's).
  template <typename Fill>
  void add(std::uint64_t position, Value value, Fill&& fill);

  // The kept samples' payloads, in the order the samples came.
  const std::vector<Payload>& kept() const { return payloads_; }
  // `visit(Payload&)` for each kept sample, to change what it holds.
  template <typename Visit>
  void visit_kept(Visit&& visit) {
    for (Payload& p : payloads_) visit(p);
  }
  std::uint64_t samples() const { return samples_; }
  // True once samples were left out.
  bool reduced() const { return reduced_; }
  // The columns holding a kept sample (the kept samples while not reduced).
  std::size_t columns() const;
  // The width of a column, in positions (1 while not reduced).
  std::uint64_t column_width() const { return std::uint64_t{1} << shift_; }

  // From now on a sample's position is its number (0-based): for a stream
  // whose times stop being usable. The kept samples are regrouped so.
  void position_by_number();

 private:
  struct Key {
    std::uint64_t position;
    std::uint64_t number;  // 0-based, in the order the samples came
    Value value;
  };

  std::uint64_t column_of(std::uint64_t position) const { return position >> shift_; }
  void fit_width(std::uint64_t position);
  void regroup();
  void keep_at(std::size_t index, std::size_t to);
  template <typename Fill>
  void add_to_last_column(std::size_t first, const Key& key, Fill&& fill);

  std::size_t max_points_;
  std::size_t max_columns_;
  unsigned shift_ = 0;  // the columns' width is 2^shift_ positions
  bool reduced_ = false;
  std::uint64_t samples_ = 0;
  std::uint64_t last_position_ = 0;
  std::vector<Key> keys_;          // in the order the samples came
  std::vector<Payload> payloads_;  // one per key
};

template <typename Value, typename Payload>
template <typename Fill>
void ColumnReduction<Value, Payload>::add(std::uint64_t position, Value value, Fill&& fill) {
  position = std::max(position, last_position_);
  last_position_ = position;
  const Key key{position, samples_++, value};
  if (!reduced_) {
    if (keys_.size() < max_points_) {
      keys_.push_back(key);
      payloads_.emplace_back();
      fill(payloads_.back());
      return;
    }
    reduced_ = true;
    fit_width(position);
  } else if (column_of(position) >= max_columns_) {
    fit_width(position);
  }
  std::size_t first = keys_.size();
  while (first > 0 && column_of(keys_[first - 1].position) == column_of(position)) --first;
  add_to_last_column(first, key, fill);
}

// The column of `key` is the last one, holding keys_[first..] (none, one
// sample, or its lowest and highest).
template <typename Value, typename Payload>
template <typename Fill>
void ColumnReduction<Value, Payload>::add_to_last_column(std::size_t first, const Key& key, Fill&& fill) {
  const std::size_t held = keys_.size() - first;
  if (held == 2) {
    const bool low_first = keys_[first].value < keys_[first + 1].value;
    const std::size_t low = low_first ? first : first + 1;
    const std::size_t high = low_first ? first + 1 : first;
    std::size_t replaced = keys_.size();
    if (key.value < keys_[low].value) replaced = low;
    if (key.value > keys_[high].value) replaced = high;
    if (replaced == keys_.size()) return;
    // The new sample comes last: the other kept one moves ahead of it.
    if (replaced == first) {
      std::swap(keys_[first], keys_[first + 1]);
      std::swap(payloads_[first], payloads_[first + 1]);
    }
    keys_.back() = key;
    fill(payloads_.back());
    return;
  }
  if (held == 1 && !(key.value < keys_[first].value) && !(keys_[first].value < key.value)) return;
  keys_.push_back(key);
  payloads_.emplace_back();
  fill(payloads_.back());
}

template <typename Value, typename Payload>
std::size_t ColumnReduction<Value, Payload>::columns() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i == 0 || column_of(keys_[i].position) != column_of(keys_[i - 1].position)) ++n;
  }
  return reduced_ ? n : keys_.size();
}

template <typename Value, typename Payload>
void ColumnReduction<Value, Payload>::position_by_number() {
  for (Key& key : keys_) key.position = key.number;
  last_position_ = samples_ > 0 ? samples_ - 1 : 0;
  if (!reduced_ || keys_.empty()) return;
  shift_ = 0;
  fit_width(keys_.back().position);
}

// Widens the columns until `position` falls in one of them, regrouping the
// kept samples at each step.
template <typename Value, typename Payload>
void ColumnReduction<Value, Payload>::fit_width(std::uint64_t position) {
  while (shift_ < 63 && column_of(position) >= max_columns_) ++shift_;
  regroup();
}

template <typename Value, typename Payload>
void ColumnReduction<Value, Payload>::keep_at(std::size_t index, std::size_t to) {
  std::swap(keys_[to], keys_[index]);
  std::swap(payloads_[to], payloads_[index]);
}

// Each column's kept samples reduced to its lowest and highest (the first
// of equal ones), in their order. A column's samples are neighbours in
// keys_, and the ones kept never move back past a later column's.
template <typename Value, typename Payload>
void ColumnReduction<Value, Payload>::regroup() {
  std::size_t out = 0;
  for (std::size_t begin = 0; begin < keys_.size();) {
    std::size_t end = begin + 1, low = begin, high = begin;
    while (end < keys_.size() && column_of(keys_[end].position) == column_of(keys_[begin].position)) {
      if (keys_[end].value < keys_[low].value) low = end;
      if (keys_[high].value < keys_[end].value) high = end;
      ++end;
    }
    const std::size_t earlier = std::min(low, high), later = std::max(low, high);
    keep_at(earlier, out++);
    if (later != earlier) keep_at(later, out++);
    begin = end;
  }
  keys_.resize(out);
  payloads_.resize(out);
}

}  // namespace zemapcs_report
