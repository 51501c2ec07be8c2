// The lines that TraPut leaves open: one channel's slots, one per thread
// that has a line open, bounded in number (kMaxOpenLines) and in bytes
// (KORTrace::kMaxOpenLineBytes). A thread's text joins its own slot until a
// TraPutLN ends the line, which then goes to the writer (TraceWriter.h) as
// one whole line. Threads are told apart by a serial of their own, never
// given to another thread of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/base/UnloadGate.h"
#include "ZEMACommon/host/TextView.h"

namespace zema {

class TraceOutput;
struct ThreadLines;

// What one call adds to the thread's line: a clock stamp (empty when none),
// then the text, in at most kMaxTextPieces pieces.
struct LinePiece {
  std::string_view stamp;
  std::string_view stampEnd;
  std::string_view head;
  TextPieces text;
  std::size_t size() const { return stamp.size() + stampEnd.size() + head.size() + text.size(); }
};

// Test seam for the order of an evicted line: `beforeEvictedWrite` is called
// on the thread that writes another thread's evicted line, just before that
// write; `ownerWaits` on the line's owner when it finds its line being
// written so and waits for it. Both null when none is set.
struct EvictionHooks {
  void (*beforeEvictedWrite)() = nullptr;
  void (*ownerWaits)() = nullptr;
};
void setEvictionHooks(const EvictionHooks* hooks);

// A channel's open lines. Its lock is held only to look at or change the
// slots, never across a write, so a fork never waits on it for longer than
// that.
class OpenLines {
 public:
  // At most this many threads have a line open on a channel at once; beyond
  // it, the longest-held open line is written out (so nothing is lost) and
  // its slot reused. Threads that end with a line open thus cost no more
  // than this.
  static constexpr std::size_t kMaxOpenLines = 64;

  // `reserveBytes`: the storage first reserved for each slot's text.
  explicit OpenLines(std::size_t reserveBytes);
  OpenLines(const OpenLines&) = delete;
  OpenLines& operator=(const OpenLines&) = delete;

  // Adds the piece to the calling thread's line, and ends the line with it
  // (endsLine) or leaves it open; ended lines go to `output`.
  void put(TraceOutput& output, bool endsLine, const LinePiece& piece);

  // Joins / leaves the list of every channel's open lines that the child's
  // side of fork clears: the lines other threads of the parent had open are
  // the parent's to end, and the calls they were making in the channel
  // (counted inside `channelGate`) never leave in the child. The first join
  // registers that fork hook.
  void enlistForFork(UnloadGate& channelGate);
  void delistForFork();
  // When the channel goes while a call is stuck inside it: these lines stay
  // listed (the call may still use them), its gate goes with the channel.
  void forgetChannelGate();

  // At unload, with no call inside: the open lines are written to `output`,
  // and their storage is given back.
  void writeAllAndShrink(TraceOutput& output);

 private:
  // A line left open by TraPut, owned by one thread until TraPutLN ends it.
  // Ended slots are kept, free, so their storage is reused.
  struct Slot {
    std::uint64_t owner = 0;      // the thread's serial; 0: free
    std::uint64_t claimedAt = 0;  // when its owner claimed it, to find the longest held
    bool writing = false;         // its owner is writing it out, outside the lock
    std::uint64_t writtenFor = 0;  // whose evicted line its owner is writing; 0: none
    std::string text;
  };
  using Lock = std::unique_lock<ForkSafeMutex>;

  Slot* slotOf(std::uint64_t thread);
  Slot* claimSlot(std::uint64_t thread, std::string& evicted, std::uint64_t& evictedOwner);
  Slot* claimOwnSlot(TraceOutput& output, Lock& lock, std::uint64_t thread);
  bool hasFreeSlot() const;
  bool isWritingLineOf(std::uint64_t thread) const;
  void waitForEvictedLine(Lock& lock, std::uint64_t thread);
  static void release(Slot& slot);
  void endLine(TraceOutput& output, Lock& lock, const ThreadLines& self, Slot* open,
               const LinePiece* piece);
  void dropAll();
  static void dropInheritedLines();

  ForkSafeMutex mutex_{LockRank::Channel};
  std::size_t reserveBytes_;
  // Reserved once for kMaxOpenLines: slots never move, so a slot being
  // written out outside the lock stays where it is.
  std::vector<Slot> slots_;
  std::uint64_t claims_ = 0;  // counts the claims, to age the open lines
  std::size_t evictedWrites_ = 0;  // evicted lines being written out now
  // The fork list's links.
  UnloadGate* channelGate_ = nullptr;
  OpenLines* next_ = nullptr;
  OpenLines* previous_ = nullptr;

  struct ForkList;
  static ForkList& forkList();
};

}  // namespace zema
