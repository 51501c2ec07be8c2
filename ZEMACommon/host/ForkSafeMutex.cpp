/*
 * Keeps every live ForkSafeMutex on one linked list, so that a fork can take them all first and
 * free them on both sides. Construction links a mutex in and destruction unlinks it, both under
 * the registry mutex. The fork hooks hold that same mutex from prepare to release, so the list
 * they unlock is the list they locked.
 */
#include "ZEMACommon/host/ForkSafeMutex.h"

#include <atomic>

#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema {

struct ForkLocks {
  // The registry's own lock is a plain mutex of static storage: constant
  // initialised, so it is there before any ForkSafeMutex registers.
  static std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static ForkSafeMutex*& head() {
    static ForkSafeMutex* first = nullptr;
    return first;
  }
  static std::atomic<AfterForkInChild>& childHandler() {
    static std::atomic<AfterForkInChild> handler{nullptr};
    return handler;
  }

  static void prepare() {
    registryMutex().lock();
    // The list runs newest first, not by rank, hence one pass over it per rank.
    for (int rank = 0; rank <= static_cast<int>(LockRank::Output); ++rank) {
      for (ForkSafeMutex* m = head(); m != nullptr; m = m->next_) {
        if (static_cast<int>(m->rank_) == rank) {
          m->mutex_.lock();
        }
      }
    }
  }

  static void release() {
    for (ForkSafeMutex* m = head(); m != nullptr; m = m->next_) {
      m->mutex_.unlock();
    }
    registryMutex().unlock();
  }

  static void parent() { release(); }

  static void child() {
    release();
    // Called after release, so the handler can take fork-safe locks itself.
    if (AfterForkInChild handler = childHandler().load()) {
      handler();
    }
  }

  static void registerHandlersOnce() {
    // The static's initialiser runs once; hooks registered twice would lock the registry mutex
    // twice in one fork.
    static const bool registered = platform::onFork(&prepare, &parent, &child);
    (void)registered;
  }
};

ForkSafeMutex::ForkSafeMutex(LockRank rank) : rank_(rank) {
  ForkLocks::registerHandlersOnce();
  const std::lock_guard<std::mutex> lock(ForkLocks::registryMutex());
  next_ = ForkLocks::head();
  ForkLocks::head() = this;
}

ForkSafeMutex::~ForkSafeMutex() {
  const std::lock_guard<std::mutex> lock(ForkLocks::registryMutex());
  for (ForkSafeMutex** link = &ForkLocks::head(); *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

void setAfterForkInChild(AfterForkInChild handler) { ForkLocks::childHandler().store(handler); }

}  // namespace zema
