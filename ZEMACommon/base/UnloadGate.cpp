#include "ZEMACommon/base/UnloadGate.h"

#include <thread>

namespace zema {

bool UnloadGate::waitUntilEmpty(std::chrono::milliseconds bound) const noexcept {
  return waitUntilEmptyBy(std::chrono::steady_clock::now() + bound);
}

bool UnloadGate::waitUntilEmptyBy(std::chrono::steady_clock::time_point deadline) const noexcept {
  // Below zero only if a fork came from inside a call after all (a signal
  // handler's): that call has left, and none other is inside.
  while (inside_.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace zema
