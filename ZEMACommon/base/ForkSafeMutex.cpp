#include "ZEMACommon/base/ForkSafeMutex.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ZEMACommon/base/ForkHooks.h"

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

  static bool takenAtFork(const ForkSafeMutex& m) { return m.rank_ != LockRank::Write; }

  static void prepare() {
    registryMutex().lock();
    for (int rank = 0; rank < static_cast<int>(LockRank::Write); ++rank) {
      for (ForkSafeMutex* m = head(); m != nullptr; m = m->next_) {
        if (static_cast<int>(m->rank_) == rank) {
          m->mutex_.lock();
        }
      }
    }
  }

  static void parent() {
    for (ForkSafeMutex* m = head(); m != nullptr; m = m->next_) {
      if (takenAtFork(*m)) {
        m->mutex_.unlock();
      }
    }
    registryMutex().unlock();
  }

  static void child() {
    for (ForkSafeMutex* m = head(); m != nullptr; m = m->next_) {
      if (takenAtFork(*m)) {
        m->mutex_.unlock();
      } else {
        // Perhaps held by a parent thread that the child does not have: the
        // only thread there is starts it afresh.
        m->mutex_.~mutex();
        new (&m->mutex_) std::mutex;
      }
    }
    registryMutex().unlock();
  }

  static void registerHookOnce() {
    static platform::ForkHook hook{&prepare, &parent, &child};
    static const bool registered = (platform::registerForkHook(hook), true);
    (void)registered;
  }
};

#ifndef NDEBUG
namespace {

// Trivial: nothing to run at thread exit.
thread_local int heldByThisThread = 0;

// Building or destroying a ForkSafeMutex while this thread holds one can hang
// a fork for ever (ForkSafeMutex.h): in a debug build, say so and stop.
void checkNoneHeld(const char* what) {
  if (heldByThisThread != 0) {
    std::fprintf(stderr, "ForkSafeMutex %s while this thread holds %d of them\n", what,
                 heldByThisThread);
    std::abort();
  }
}

}  // namespace

void ForkSafeMutex::noteTaken() { ++heldByThisThread; }
void ForkSafeMutex::noteReleased() { --heldByThisThread; }
#else
namespace {
void checkNoneHeld(const char* /*what*/) {}
}  // namespace
#endif

ForkSafeMutex::ForkSafeMutex(LockRank rank) : rank_(rank) {
  checkNoneHeld("built");
  ForkLocks::registerHookOnce();
  const std::lock_guard<std::mutex> lock(ForkLocks::registryMutex());
  next_ = ForkLocks::head();
  ForkLocks::head() = this;
}

ForkSafeMutex::~ForkSafeMutex() {
  checkNoneHeld("destroyed");
  const std::lock_guard<std::mutex> lock(ForkLocks::registryMutex());
  for (ForkSafeMutex** link = &ForkLocks::head(); *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

}  // namespace zema
