// A mutex that a fork cannot leave locked in the child.
//
// fork() copies only the calling thread: a mutex that another thread held at
// that moment stays locked for ever in the child, and the child's first trace
// line would wait on it. Every ForkSafeMutex is registered; around fork() the
// facility takes them all (prepare), then releases them in the parent and in
// the child, so the child starts with every lock free and every structure in
// a state that no thread was half-way through.
//
// Locks are taken in ascending rank, the order in which the library nests
// them, so that taking them all cannot deadlock with a thread that holds one.
#pragma once

#include <mutex>

namespace zema {

enum class LockRank {
  StampDecision = 0,  // held while the environment is read
  Environment = 1,
  Channel = 2,        // held while a line goes to its output
  OutputRegistry = 3,
  Output = 4,
};

class ForkSafeMutex {
 public:
  explicit ForkSafeMutex(LockRank rank);
  ~ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  friend struct ForkLocks;
  std::mutex mutex_;
  LockRank rank_;
  ForkSafeMutex* next_ = nullptr;  // the registry's list
};

// Runs in the child right after fork(), with every lock free again: the
// facility drops what the child inherited half-done (lines other threads of
// the parent had left open).
using AfterForkInChild = void (*)();
void setAfterForkInChild(AfterForkInChild handler);

}  // namespace zema
