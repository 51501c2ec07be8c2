// An unload gate: what lets module unload free an object that calls may
// still be inside. Each unload stage has its own gate (the tracker's, each
// channel's, the outputs'); its unload closes it (no new call starts) and
// waits, bounded, for the calls inside to leave.
//
//   call:    const UnloadGate::Pass pass(gate);
//            if (!pass.entered()) return;  // after unload: do nothing
//   unload:  gate.close();
//            if (!gate.waitUntilEmpty(bound)) return;  // a call stuck inside: keep what it uses
//
// A call counts itself inside before it tests the gate, and unload closes
// the gate before it counts the calls inside (both sequentially consistent),
// so unload never finds no call inside while one that saw the gate open is
// still there. The bound is for calls that never leave: a thread the
// process's exit has stopped for good (Windows ends the other threads
// before unload), or a write blocked on a destination nobody reads.
//
// Constant-initialised (a constexpr constructor) and trivially destroyed, so
// a gate of static storage can be read by a call that comes after unload.
// Its layout is fixed: the count of calls inside (an int), then the closed
// flag (a bool); KORTrace, whose class layout hosts compile in, holds one.
#pragma once

#include <atomic>
#include <chrono>

namespace zema {

class UnloadGate {
 public:
  constexpr UnloadGate() noexcept = default;
  UnloadGate(const UnloadGate&) = delete;
  UnloadGate& operator=(const UnloadGate&) = delete;

  // Counts the call inside; false, uncounted, when the gate is closed. A call
  // that entered leaves once (leave, or a Pass does it).
  bool enter() noexcept {
    inside_.fetch_add(1);
    if (closed_.load()) {
      inside_.fetch_sub(1);
      return false;
    }
    return true;
  }
  void leave() noexcept { inside_.fetch_sub(1); }

  bool isClosed() const noexcept { return closed_.load(); }

  // In the child after fork(): the calls inside were those of the parent's
  // other threads, which the child does not have, so they never leave; an
  // unload there would wait its whole bound for them and then keep what they
  // use. The forking thread is not inside a call of its own (no call forks).
  void forgetCallsAfterFork() noexcept { inside_.store(0); }

  // No call enters from now on. True for the first close only, so that of
  // several unload objects of one stage only the first waits.
  bool close() noexcept { return !closed_.exchange(true); }

  // Waits for the calls inside to leave, at most `bound` (or until
  // `deadline`). True when none is inside; false when one still is then.
  bool waitUntilEmpty(std::chrono::milliseconds bound) const noexcept;
  bool waitUntilEmptyBy(std::chrono::steady_clock::time_point deadline) const noexcept;

  // A call's passage through the gate, left when it ends.
  class Pass {
   public:
    Pass() noexcept = default;  // not inside; enter() may follow
    explicit Pass(UnloadGate& gate) noexcept { enter(gate); }
    ~Pass() {
      if (gate_ != nullptr) {
        gate_->leave();
      }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // At most once per Pass.
    bool enter(UnloadGate& gate) noexcept {
      if (gate.enter()) {
        gate_ = &gate;
      }
      return entered();
    }
    bool entered() const noexcept { return gate_ != nullptr; }

   private:
    UnloadGate* gate_ = nullptr;
  };

 private:
  std::atomic<int> inside_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace zema
