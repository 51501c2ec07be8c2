#include "ZEMACommon/base/UnloadGate.h"

#include <thread>

namespace zema {

bool UnloadGate::waitUntilEmpty(std::chrono::milliseconds bound) const noexcept {
  return waitUntilEmptyBy(std::chrono::steady_clock::now() + bound);
}

bool UnloadGate::waitUntilEmptyBy(std::chrono::steady_clock::time_point deadline) const noexcept {
  while (inside_.load() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace zema
