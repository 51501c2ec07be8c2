#include "ZEMACommon/host/OpenLines.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/TraceWriter.h"

namespace zema {

namespace {

// A number for the calling thread (`self` is its threadLines()), never
// given to another thread of the process (thread ids are reused once a
// thread has ended).
std::uint64_t serialOf(ThreadLines& self) {
  static std::atomic<std::uint64_t> lastSerial{0};
  if (self.serial == 0) {
    self.serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return self.serial;
}

// How long a thread waits for another thread to write out its evicted line
// before it writes its next text: as long as the outputs' unload waits, well
// past a stalled write's 100 ms.
constexpr std::chrono::milliseconds kEvictedWriteWait{200};

std::atomic<const EvictionHooks*> evictionHooks{nullptr};

void callHook(void (*EvictionHooks::*which)()) {
  const EvictionHooks* hooks = evictionHooks.load(std::memory_order_acquire);
  if (hooks != nullptr && hooks->*which != nullptr) {
    (hooks->*which)();
  }
}

constexpr std::string_view kNewline = "\n";

// A whole line in three parts, none of them copied: `open` (the thread's
// open text, perhaps empty) and the piece's stamp and head (none without a
// piece), the piece's text, then "\n".
class WholeLine {
 public:
  WholeLine(std::string_view open, const LinePiece* piece) : lead_{open, {}, {}, {}} {
    if (piece != nullptr) {
      lead_[1] = piece->stamp;
      lead_[2] = piece->stampEnd;
      lead_[3] = piece->head;
      parts_[1] = piece->text;
    }
  }
  WholeLine(const WholeLine&) = delete;  // its parts point into it
  WholeLine& operator=(const WholeLine&) = delete;

  static constexpr std::size_t kParts = 3;
  const TextPieces* parts() const { return parts_; }

  // Into the calling thread's batch (`self`'s) when it has one, else written
  // at once, in one write.
  void emit(const ThreadLines& self, TraceOutput& output) const {
    if (self.batch == nullptr || !self.batch->append(output, parts_, kParts)) {
      write(output);
    }
  }
  void write(TraceOutput& output) const {
    // A piece's text is at most kMaxTextPieces pieces (LinePiece).
    std::string_view pieces[4 + kMaxTextPieces + 1];
    std::size_t count = 0;
    for (const TextPieces& part : parts_) {
      for (std::size_t i = 0; i < part.count; ++i) {
        pieces[count++] = part.pieces[i];
      }
    }
    output.write(pieces, count, 1);
  }

 private:
  std::string_view lead_[4];
  TextPieces parts_[kParts] = {{lead_, 4}, {}, {&kNewline, 1}};
};

}  // namespace

void setEvictionHooks(const EvictionHooks* hooks) {
  evictionHooks.store(hooks, std::memory_order_release);
}

// Every channel's open lines, for the child's side of fork.
struct OpenLines::ForkList {
  ForkSafeMutex mutex{LockRank::ChannelList};
  OpenLines* first = nullptr;
};

// Built by the first channel, so it outlives every channel.
OpenLines::ForkList& OpenLines::forkList() {
  static ForkList list;
  static platform::ForkHook hook{nullptr, nullptr, &OpenLines::dropInheritedLines};
  static const bool registered = (platform::registerForkHook(hook), true);
  (void)registered;
  return list;
}

// In the child after fork, once every lock is free again (ForkSafeMutex).
void OpenLines::dropInheritedLines() {
  for (OpenLines* lines = forkList().first; lines != nullptr; lines = lines->next_) {
    lines->dropAll();
    if (lines->channelGate_ != nullptr) {
      lines->channelGate_->forgetCallsAfterFork();
    }
  }
}

void OpenLines::enlistForFork(UnloadGate& channelGate) {
  ForkList& list = forkList();
  const std::lock_guard<ForkSafeMutex> lock(list.mutex);
  channelGate_ = &channelGate;
  next_ = list.first;
  if (list.first != nullptr) {
    list.first->previous_ = this;
  }
  list.first = this;
}

void OpenLines::delistForFork() {
  ForkList& list = forkList();
  const std::lock_guard<ForkSafeMutex> lock(list.mutex);
  (previous_ != nullptr ? previous_->next_ : list.first) = next_;
  if (next_ != nullptr) {
    next_->previous_ = previous_;
  }
}

void OpenLines::forgetChannelGate() {
  const std::lock_guard<ForkSafeMutex> lock(forkList().mutex);
  channelGate_ = nullptr;
}

OpenLines::OpenLines(std::size_t reserveBytes) : reserveBytes_(reserveBytes) {
  slots_.reserve(kMaxOpenLines);
}

OpenLines::Slot* OpenLines::slotOf(std::uint64_t thread) {
  for (Slot& slot : slots_) {
    if (slot.owner == thread) {
      return &slot;
    }
  }
  return nullptr;
}

// A free slot for the thread. With every slot taken, the longest-held line
// that is not being written is handed back in `evicted` for the caller to
// write, outside the lock.
OpenLines::Slot* OpenLines::claimSlot(std::uint64_t thread, std::string& evicted,
                                      std::uint64_t& evictedOwner) {
  Slot* slot = nullptr;
  for (Slot& line : slots_) {
    if (line.owner == 0) {
      slot = &line;
      break;
    }
  }
  if (slot == nullptr && slots_.size() < kMaxOpenLines) {
    slot = &slots_.emplace_back();
    slot->text.reserve(reserveBytes_);
  }
  if (slot == nullptr) {
    for (Slot& line : slots_) {
      if (!line.writing && (slot == nullptr || line.claimedAt < slot->claimedAt)) {
        slot = &line;
      }
    }
    if (slot == nullptr) {
      return nullptr;  // every slot is being written out: write the text at once
    }
    evicted.swap(slot->text);
    slot->text.clear();
    evictedOwner = slot->owner;
  }
  slot->owner = thread;
  slot->claimedAt = ++claims_;
  return slot;
}

// Whether a thread without an open line would get a slot without taking
// another thread's.
bool OpenLines::hasFreeSlot() const {
  if (slots_.size() < kMaxOpenLines) {
    return true;
  }
  for (const Slot& slot : slots_) {
    if (slot.owner == 0) {
      return true;
    }
  }
  return false;
}

// Whether another thread is writing out the thread's evicted line.
bool OpenLines::isWritingLineOf(std::uint64_t thread) const {
  if (evictedWrites_ == 0) {
    return false;
  }
  for (const Slot& slot : slots_) {
    if (slot.writtenFor == thread) {
      return true;
    }
  }
  return false;
}

// Under the lock: a thread whose open line another thread is writing out
// waits, bounded, for that write to end, so that its next text cannot reach
// the output ahead of its older one.
void OpenLines::waitForEvictedLine(Lock& lock, std::uint64_t thread) {
  if (!isWritingLineOf(thread)) {
    return;
  }
  callHook(&EvictionHooks::ownerWaits);
  const auto deadline = std::chrono::steady_clock::now() + kEvictedWriteWait;
  do {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  } while (isWritingLineOf(thread) && std::chrono::steady_clock::now() < deadline);
}

void OpenLines::release(Slot& slot) {
  slot.text.clear();
  slot.owner = 0;
  slot.writing = false;
}

void OpenLines::dropAll() {
  for (Slot& slot : slots_) {
    release(slot);
    slot.writtenFor = 0;
  }
  evictedWrites_ = 0;
}

void OpenLines::writeAllAndShrink(TraceOutput& output) {
  for (Slot& slot : slots_) {
    if (!slot.text.empty()) {
      const std::string_view pieces[] = {slot.text, "\n"};
      output.write(pieces, 2, 1);
    }
  }
  std::vector<Slot>().swap(slots_);
}

// Ends the line of the thread (`self`, its threadLines()): its open text,
// then `piece` (none: the open text alone), then "\n". Called under the
// lock, which this may release.
void OpenLines::endLine(TraceOutput& output, Lock& lock, const ThreadLines& self, Slot* open,
                        const LinePiece* piece) {
  const WholeLine line(open != nullptr ? std::string_view(open->text) : std::string_view(), piece);
  if (open == nullptr) {
    lock.unlock();
    line.emit(self, output);
    return;
  }
  const std::uint64_t thread = self.serial;
  TraceBatch* batch = self.batch;
  if (batch != nullptr && batch->append(output, line.parts(), WholeLine::kParts)) {
    release(*open);
    return;
  }
  // The slot stays this thread's while it is written out, without the lock:
  // marked as being written, nobody takes it or adds to it.
  open->writing = true;
  lock.unlock();
  line.write(output);
  lock.lock();
  if (open->owner == thread) {
    release(*open);
  }
}

// Under the lock: a slot for a thread that has no open line, or null when
// every slot is being written. A slot taken from another thread has that
// thread's line written first, without the lock; the slot is marked as being
// written meanwhile, so that no other thread takes it or adds to it, and
// after the write it is checked to be still this thread's. The mark names the
// line's owner, who waits for this write before writing more (put).
OpenLines::Slot* OpenLines::claimOwnSlot(TraceOutput& output, Lock& lock, std::uint64_t thread) {
  for (;;) {
    std::string evicted;
    std::uint64_t evictedOwner = 0;
    Slot* slot = claimSlot(thread, evicted, evictedOwner);
    if (slot == nullptr || evicted.empty()) {
      return slot;
    }
    slot->writing = true;
    slot->writtenFor = evictedOwner;
    ++evictedWrites_;
    lock.unlock();
    callHook(&EvictionHooks::beforeEvictedWrite);
    const std::string_view pieces[] = {evicted, "\n"};
    emitLine(output, pieces, 2);
    lock.lock();
    slot->writtenFor = 0;
    --evictedWrites_;
    if (slot->owner == thread) {
      slot->writing = false;
      return slot;
    }
  }
}

// An open line stays within KORTrace::kMaxOpenLineBytes:
// - a stamp starts the text that it stamps, so an open line that the stamp
//   and its text would take beyond the bound is ended first, on its own;
// - without a stamp, an open line that the text would take beyond it goes
//   out with the text, as one line;
// - a piece beyond the bound on its own goes out at once as a whole line.
void OpenLines::put(TraceOutput& output, bool endsLine, const LinePiece& piece) {
  ThreadLines& self = threadLines();  // looked up once for the whole call
  const std::uint64_t thread = serialOf(self);
  Lock lock(mutex_);
  waitForEvictedLine(lock, thread);
  Slot* open = slotOf(thread);
  if (open != nullptr && !piece.stamp.empty() &&
      open->text.size() + piece.size() > KORTrace::kMaxOpenLineBytes) {
    endLine(output, lock, self, open, nullptr);  // the open text alone
    if (!lock.owns_lock()) {
      lock.lock();
    }
    open = slotOf(thread);
  }
  const std::size_t openBytes = open != nullptr ? open->text.size() : 0;
  if (endsLine || openBytes + piece.size() > KORTrace::kMaxOpenLineBytes) {
    if (endsLine && open == nullptr && !piece.stamp.empty() && !hasFreeSlot()) {
      // As the stamp written on its own would: it takes the longest-held
      // line's slot, whose line goes out first.
      open = claimOwnSlot(output, lock, thread);
    }
    endLine(output, lock, self, open, &piece);
    return;
  }
  if (open == nullptr) {
    open = claimOwnSlot(output, lock, thread);
    if (open == nullptr) {
      lock.unlock();
      // No slot at all: the text goes out as a line of its own.
      WholeLine({}, &piece).emit(self, output);
      return;
    }
  }
  open->text.append(piece.stamp).append(piece.stampEnd).append(piece.head);
  for (std::size_t i = 0; i < piece.text.count; ++i) {
    open->text.append(piece.text.pieces[i]);
  }
}

}  // namespace zema
