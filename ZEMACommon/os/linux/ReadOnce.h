// A reading taken at its first use and kept: the status calls of one sample
// share each source this way (StatusApi_linux.cpp).
#pragma once

namespace zema {
namespace linux_counters {

template <typename Reading>
class ReadOnce {
 public:
  // The reading: read() at the first call, the kept value after it.
  template <typename Read>
  const Reading& get(Read&& read) {
    if (!done_) {
      reading_ = read();
      done_ = true;
    }
    return reading_;
  }

 private:
  bool done_ = false;
  Reading reading_{};
};

}  // namespace linux_counters
}  // namespace zema
