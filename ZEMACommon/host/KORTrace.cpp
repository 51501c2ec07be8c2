#include "ZEMACommon/host/KORTrace.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/host/TraceAccess.h"
#include "ZEMACommon/host/TraceFacility.h"

namespace {

using zema::viewOf;

// A number for the calling thread, never given to another thread of the
// process (thread ids are reused once a thread has ended). 0: none yet.
std::uint64_t currentThreadSerial() {
  static std::atomic<std::uint64_t> lastSerial{0};
  thread_local std::uint64_t serial = 0;  // trivial: no destructor to run at thread exit
  if (serial == 0) {
    serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return serial;
}

// A line left open by TraPut, owned by one thread until TraPutLN ends it.
// Ended slots are kept, free, so their storage is reused.
struct OpenLine {
  std::uint64_t owner = 0;      // the thread's serial; 0: free
  std::uint64_t claimedAt = 0;  // when its owner claimed it, to find the longest held
  bool writing = false;         // its owner is writing it out, outside the channel's lock
  std::string text;
};

// At most this many threads have a line open on a channel at once; beyond
// it, the longest-held open line is written out (so nothing is lost) and its
// slot reused. Threads that end with a line open thus cost no more than this.
constexpr std::size_t kMaxOpenLines = 64;

// At unload a call may still be inside the channel on a thread that the
// process's exit has stopped for good (Windows ends the other threads
// first): wait this long for it, then go on without writing or freeing.
constexpr std::chrono::milliseconds kUnloadWait{200};

}  // namespace

namespace zema {

// A channel's lines and output. Its lock is held only to look at or change
// the open lines, never across a write, so a fork never waits on it for
// longer than that.
struct ChannelState {
  std::string name;
  std::string description;
  KORTraMode mode;
  std::string destination;
  std::size_t openLineBytes;
  TraceOutput* output = nullptr;
  ForkSafeMutex mutex{LockRank::Channel};
  // Reserved once for kMaxOpenLines: slots never move, so a slot being
  // written out outside the lock stays where it is.
  std::vector<OpenLine> openLines;
  std::uint64_t claims = 0;  // counts the claims, to age the open lines
  ChannelState* next = nullptr;  // every channel's state, for the child after fork
  ChannelState* previous = nullptr;

  ChannelState(std::string_view channelName, std::string_view channelDescription,
               KORTraMode channelMode, std::string_view channelDestination,
               std::size_t reserveBytes)
      : name(channelName),
        description(channelDescription),
        mode(channelMode),
        destination(channelDestination),
        openLineBytes(reserveBytes) {
    openLines.reserve(kMaxOpenLines);
  }

  OpenLine* openLineOf(std::uint64_t thread) {
    for (OpenLine& line : openLines) {
      if (line.owner == thread) {
        return &line;
      }
    }
    return nullptr;
  }

  // A free slot for the thread. With every slot taken, the longest-held
  // line that is not being written is handed back in `evicted` for the
  // caller to write, outside the lock.
  OpenLine* claimOpenLine(std::uint64_t thread, std::string& evicted) {
    OpenLine* slot = nullptr;
    for (OpenLine& line : openLines) {
      if (line.owner == 0) {
        slot = &line;
        break;
      }
    }
    if (slot == nullptr && openLines.size() < kMaxOpenLines) {
      slot = &openLines.emplace_back();
      slot->text.reserve(openLineBytes);
    }
    if (slot == nullptr) {
      for (OpenLine& line : openLines) {
        if (!line.writing && (slot == nullptr || line.claimedAt < slot->claimedAt)) {
          slot = &line;
        }
      }
      if (slot == nullptr) {
        return nullptr;  // every slot is being written out: write the text at once
      }
      evicted.swap(slot->text);
      slot->text.clear();
    }
    slot->owner = thread;
    slot->claimedAt = ++claims;
    return slot;
  }

  // Whether a thread without an open line would get a slot without taking
  // another thread's.
  bool hasFreeSlot() const {
    if (openLines.size() < kMaxOpenLines) {
      return true;
    }
    for (const OpenLine& line : openLines) {
      if (line.owner == 0) {
        return true;
      }
    }
    return false;
  }

  static void release(OpenLine& line) {
    line.text.clear();
    line.owner = 0;
    line.writing = false;
  }

  // In a child after fork: the lines other threads of the parent had open
  // are the parent's to end.
  void dropOpenLines() {
    for (OpenLine& line : openLines) {
      release(line);
    }
  }

  // At unload, with no call inside: the open lines are written, and their
  // storage is given back.
  void writeOpenLinesAndShrink() {
    for (OpenLine& line : openLines) {
      if (!line.text.empty()) {
        const std::string_view pieces[] = {line.text, "\n"};
        output->write(pieces, 2, 1);
      }
    }
    std::vector<OpenLine>().swap(openLines);
  }
};

}  // namespace zema

namespace {

using zema::ChannelState;

// Every channel's state, for the child's side of fork.
struct ChannelList {
  zema::ForkSafeMutex mutex{zema::LockRank::ChannelList};
  ChannelState* first = nullptr;

  void add(ChannelState& state) {
    const std::lock_guard<zema::ForkSafeMutex> lock(mutex);
    state.next = first;
    if (first != nullptr) {
      first->previous = &state;
    }
    first = &state;
  }

  void remove(ChannelState& state) {
    const std::lock_guard<zema::ForkSafeMutex> lock(mutex);
    (state.previous != nullptr ? state.previous->next : first) = state.next;
    if (state.next != nullptr) {
      state.next->previous = state.previous;
    }
  }
};

ChannelList& channelList();

// In the child after fork, once every lock is free again (ForkSafeMutex).
void dropInheritedOpenLines() {
  for (ChannelState* state = channelList().first; state != nullptr; state = state->next) {
    state->dropOpenLines();
  }
}

// Built by the first channel, so it outlives every channel.
ChannelList& channelList() {
  static ChannelList list;
  static zema::platform::ForkHook hook{nullptr, nullptr, &dropInheritedOpenLines};
  static const bool registered = (zema::platform::registerForkHook(hook), true);
  (void)registered;
  return list;
}

// Writes a whole line: into the thread's batch when it has one, else at once.
void emitLine(zema::TraceOutput& output, const std::string_view* pieces, std::size_t count) {
  zema::TraceBatch* batch = zema::TraceBatch::current();
  if (batch == nullptr || !batch->append(output, pieces, count)) {
    output.write(pieces, count, 1);
  }
}

}  // namespace

KORTrace::KORTrace(const char* name, const char* description, KORTraMode mode,
                   const char* destination, int openLineBytes)
    : state_(new ChannelState(viewOf(name), viewOf(description), mode, viewOf(destination),
                              openLineBytes > 0 ? static_cast<std::size_t>(openLineBytes) : 0)) {
  if (state_->openLineBytes > kMaxOpenLineBytes) {
    state_->openLineBytes = kMaxOpenLineBytes;
  }
  state_->output = &zema::outputFor(state_->destination);
  channelList().add(*state_);
  SetActive(zema::activatedByEnvironment(state_->name));
}

// Unload closes the channel's gate: a call that comes later does nothing.
// Once no call is inside, the lines still open are written and the state is
// freed.
KORTrace::~KORTrace() {
  SetActive(false);
  gate_.close();
  if (!gate_.waitUntilEmpty(kUnloadWait)) {
    return;  // a call stopped inside for good: its state stays
  }
  channelList().remove(*state_);
  state_->writeOpenLinesAndShrink();
  delete state_;
  state_ = nullptr;
}

int KORTrace::TraPut(int level, const char* text) {
  zema::TraceAccess::write(*this, level, false, {}, viewOf(text));
  return 0;
}

int KORTrace::TraPutLN(int level, const char* text) {
  zema::TraceAccess::write(*this, level, true, {}, viewOf(text));
  return 0;
}

std::uint64_t KORTrace::GetDroppedLines() const {
  // The outputs outlive every channel; the state may not, once unloaded.
  return gate_.isClosed() ? 0 : state_->output->counts().droppedLines;
}

namespace zema {

const char* TraceAccess::name(const KORTrace& channel) { return channel.state_->name.c_str(); }

TraceOutput& TraceAccess::output(const KORTrace& channel) { return *channel.state_->output; }

TraceAccess::ChannelLayout TraceAccess::layout() {
  static_assert(std::is_standard_layout_v<KORTrace>, "offsetof needs a standard-layout class");
  return ChannelLayout{sizeof(KORTrace), offsetof(KORTrace, active_), offsetof(KORTrace, gate_),
                       offsetof(KORTrace, state_)};
}

namespace {

// Ends the thread's line with `pieces` (its open text first, "\n" last).
// Called under the channel's lock, which this may release.
void endLine(ChannelState& state, std::unique_lock<ForkSafeMutex>& lock, std::uint64_t thread,
             OpenLine* open, const std::string_view* pieces, std::size_t count) {
  TraceOutput& output = *state.output;
  if (open == nullptr) {
    lock.unlock();
    emitLine(output, pieces, count);
    return;
  }
  TraceBatch* batch = TraceBatch::current();
  if (batch != nullptr && batch->append(output, pieces, count)) {
    ChannelState::release(*open);
    return;
  }
  // The slot stays this thread's while it is written out, without the lock:
  // marked as being written, nobody takes it or adds to it.
  open->writing = true;
  lock.unlock();
  output.write(pieces, count, 1);
  lock.lock();
  if (open->owner == thread) {
    ChannelState::release(*open);
  }
}

// Under the lock: a slot for a thread that has no open line, or null when
// every slot is being written. A slot taken from another thread has that
// thread's line written first, without the lock; the slot is marked as being
// written meanwhile, so that no other thread takes it or adds to it, and
// after the write it is checked to be still this thread's.
OpenLine* claimOwnOpenLine(ChannelState& state, std::unique_lock<ForkSafeMutex>& lock,
                           std::uint64_t thread) {
  for (;;) {
    std::string evicted;
    OpenLine* slot = state.claimOpenLine(thread, evicted);
    if (slot == nullptr || evicted.empty()) {
      return slot;
    }
    slot->writing = true;
    lock.unlock();
    const std::string_view pieces[] = {evicted, "\n"};
    emitLine(*state.output, pieces, 2);
    lock.lock();
    if (slot->owner == thread) {
      slot->writing = false;
      return slot;
    }
  }
}

// What one call adds to the thread's line: a clock stamp (empty when none),
// then the text.
struct Piece {
  std::string_view stamp;
  std::string_view stampEnd;
  std::string_view head;
  std::string_view text;
  std::size_t size() const { return stamp.size() + stampEnd.size() + head.size() + text.size(); }
};

// Adds the piece to the calling thread's line, and ends the line with it or
// leaves it open. An open line stays within KORTrace::kMaxOpenLineBytes:
// - a stamp starts the text that it stamps, so an open line that the stamp
//   and its text would take beyond the bound is ended first, on its own;
// - without a stamp, an open line that the text would take beyond it goes
//   out with the text, as one line;
// - a piece beyond the bound on its own goes out at once as a whole line.
void putPiece(ChannelState& state, bool endsLine, const Piece& piece) {
  const std::uint64_t thread = currentThreadSerial();
  std::unique_lock<ForkSafeMutex> lock(state.mutex);
  OpenLine* open = state.openLineOf(thread);
  if (open != nullptr && !piece.stamp.empty() &&
      open->text.size() + piece.size() > KORTrace::kMaxOpenLineBytes) {
    const std::string_view alone[] = {open->text, "\n"};
    endLine(state, lock, thread, open, alone, 2);
    if (!lock.owns_lock()) {
      lock.lock();
    }
    open = state.openLineOf(thread);
  }
  const std::size_t openBytes = open != nullptr ? open->text.size() : 0;
  if (endsLine || openBytes + piece.size() > KORTrace::kMaxOpenLineBytes) {
    if (endsLine && open == nullptr && !piece.stamp.empty() && !state.hasFreeSlot()) {
      // As the stamp written on its own would: it takes the longest-held
      // line's slot, whose line goes out first.
      open = claimOwnOpenLine(state, lock, thread);
    }
    const std::string_view pieces[] = {
        open != nullptr ? std::string_view(open->text) : std::string_view(),
        piece.stamp, piece.stampEnd, piece.head, piece.text, "\n"};
    endLine(state, lock, thread, open, pieces, 6);
    return;
  }
  if (open == nullptr) {
    open = claimOwnOpenLine(state, lock, thread);
    if (open == nullptr) {
      lock.unlock();
      // No slot at all: the text goes out as a line of its own.
      const std::string_view pieces[] = {piece.stamp, piece.stampEnd, piece.head, piece.text,
                                         "\n"};
      emitLine(*state.output, pieces, 5);
      return;
    }
  }
  open->text.append(piece.stamp).append(piece.stampEnd).append(piece.head).append(piece.text);
}

}  // namespace

void TraceAccess::write(KORTrace& channel, int level, bool endsLine, std::string_view head,
                        std::string_view text) {
  if (TraceSink* sink = traceSink()) {
    std::string whole;
    whole.reserve(head.size() + text.size());
    whole.append(head).append(text);
    sink->onWrite(channel, endsLine, level, whole);
    return;
  }
  const UnloadGate::Pass pass(channel.gate_);
  if (!pass.entered()) {
    return;  // after unload
  }
  putPiece(*channel.state_, endsLine, Piece{{}, {}, head, text});
}

void TraceAccess::writeStamped(KORTrace& channel, int stampLevel, std::string_view stamp,
                               std::string_view stampEnd, int level, bool endsLine,
                               std::string_view head, std::string_view text) {
  if (traceSink() != nullptr) {
    write(channel, stampLevel, false, stamp, stampEnd);
    write(channel, level, endsLine, head, text);
    return;
  }
  const UnloadGate::Pass pass(channel.gate_);
  if (!pass.entered()) {
    return;  // after unload
  }
  putPiece(*channel.state_, endsLine, Piece{stamp, stampEnd, head, text});
}

}  // namespace zema
