// A clock stamp's text kept inline ("HH:MM:SS.uuuuuu" at most), so that
// keeping the latest stamp of every line costs a copy of a few bytes, not a
// string's assignment.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zemapcs_report {

class StampText {
 public:
  // Longer than any stamp the reader takes ("HH:MM:SS.uuuuuu" is 15).
  static constexpr std::size_t kCapacity = 31;

  void assign(std::string_view text) {
    size_ = text.size() < kCapacity ? text.size() : kCapacity;
    if (size_ > 0) std::memcpy(bytes_, text.data(), size_);
  }
  std::string_view view() const { return std::string_view(bytes_, size_); }
  std::string str() const { return std::string(view()); }

 private:
  char bytes_[kCapacity] = {};
  std::size_t size_ = 0;
};

}  // namespace zemapcs_report
