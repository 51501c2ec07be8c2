// A mutex that a fork cannot leave locked in the child.
//
// fork() copies only the calling thread: a mutex that another thread held at
// that moment stays locked for ever in the child, and the child's first trace
// line would wait on it. Every ForkSafeMutex is registered, and the registry
// has its hook on the fork hook list (base/ForkHooks.h):
//  - a lock that is only ever held for a short, non-blocking stretch is taken
//    before fork() (prepare) and released in the parent and in the child, so
//    the child starts with it free and with what it guards in a state that no
//    thread was half-way through;
//  - a lock that is held across a blocking write (LockRank::Write) is never
//    taken before fork(): a fork would otherwise wait as long as the write
//    does, for ever on a pipe nobody reads. The child starts it afresh,
//    unlocked; it guards no data, only the order of writes.
//
// Locks are taken in ascending rank, the order in which the library nests
// them, so that taking them all cannot deadlock with a thread that holds one.
//
// The rule: never construct or destroy a ForkSafeMutex while holding one.
// Building one and destroying one take the registry's lock, and a fork holds
// that lock while it waits for each registered mutex in turn: a thread that
// held one of them and then waited for the registry would wait for ever, and
// so would the fork. So an object with ForkSafeMutex members (a TraceOutput,
// a channel's open lines) is built and destroyed outside every such lock,
// and a function-local static that holds one is first reached outside them
// too. Registering a fork hook (base/ForkHooks.h) waits for a fork in the
// same way and follows the same rule. Debug builds check the rule: each
// thread counts the ForkSafeMutexes it holds, and building or destroying one
// while the count is not 0 aborts with a message.
#pragma once

#include <mutex>

namespace zema {

enum class LockRank {
  Tracker = 0,        // below every lock a tracker operation takes
  StampDecision = 1,  // held while the environment is read
  Environment = 2,
  ChannelList = 3,    // the channels that exist
  Channel = 4,        // a channel's open lines
  OutputRegistry = 5,
  Output = 6,         // an output's descriptor, counts and batch buffer
  Write = 7,          // held across a write: never taken at fork
};

class ForkSafeMutex {
 public:
  explicit ForkSafeMutex(LockRank rank);
  ~ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() {
    mutex_.lock();
    noteTaken();
  }
  void unlock() {
    noteReleased();
    mutex_.unlock();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) {
      return false;
    }
    noteTaken();
    return true;
  }

 private:
  friend struct ForkLocks;
#ifdef NDEBUG
  static void noteTaken() {}
  static void noteReleased() {}
#else
  // The calling thread's count of the ForkSafeMutexes it holds (the rule above).
  static void noteTaken();
  static void noteReleased();
#endif
  std::mutex mutex_;
  LockRank rank_;
  ForkSafeMutex* next_ = nullptr;  // the registry's list
};

}  // namespace zema
