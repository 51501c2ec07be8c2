#include "ZEMACommon/base/UnloadGate.h"

#include <thread>

namespace zema {

bool UnloadGate::waitUntilEmpty(std::chrono::milliseconds bound) const noexcept {
  return waitUntilEmptyBy(std::chrono::steady_clock::now() + bound);
}

bool UnloadGate::waitUntilEmptyBy(std::chrono::steady_clock::time_point deadline) const noexcept {
  // Below zero only if a fork came from inside a call after all (from a
  // signal handler that interrupted one on the forking thread): that call
  // has left the child's count, which is one short from then on. Such a fork
  // is not supported anyway: its prepare hooks take locks the interrupted
  // call may hold.
  while (inside_.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace zema
