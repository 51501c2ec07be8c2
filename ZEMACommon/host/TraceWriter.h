// The writer: one output's writes (TraceOutput) and the batches that gather
// a thread's whole lines into one write per output (TraceBatch). Which output
// a destination gets, and how long outputs live, is TraceOutputs.h's affair.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema {

struct OutputCounts {
  std::uint64_t droppedLines = 0;  // lines that could not be written whole
  std::uint64_t writeCalls = 0;    // write system calls
  std::uint64_t signalCalls = 0;   // signal-mask system calls around them
  std::uint64_t reopens = 0;       // times its file was opened again
  std::uint64_t stallWaits = 0;    // times a write waited for a destination that took no data
};

// Where channels' lines go ("STDOUT", "STDERR" or a file). Writes are
// serialised per output, each one whole lines in one system call (unless the
// kernel takes only part).
//
// Before each write the descriptor is checked (one fstat): an opened file
// whose descriptor no longer refers to it (the host closed it and got the
// number again) is opened again by its path and the host's file is left
// alone; the same check tells whether the write needs the SIGPIPE guard
// (pipes and sockets) or not (regular files, character devices).
//
// A write that fails drops its lines and counts them. The first failure of
// an output says so on stderr, once; the module's unload says how many lines
// were dropped in all.
//
// A non-blocking destination that takes no data costs a write at most
// 100 ms; the output is then stalled: its lines are dropped and counted
// without waiting, until a write goes through again. A blocking destination
// blocks the writer, as any write does.
class TraceOutput {
 public:
  // `path` is empty for the standard handles (never reopened).
  TraceOutput(std::string name, std::string path, platform::OutputTarget target);
  ~TraceOutput();
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  // One write of the pieces, which make `lines` whole lines. False when the
  // lines were dropped.
  bool write(const std::string_view* pieces, std::size_t count, std::size_t lines);

  const std::string& name() const { return name_; }
  OutputCounts counts() const;

  // The batch text (TraceBatch): one thread at a time claims it and appends
  // whole lines; handOver queues them, in the order of the hand-overs, and
  // releases the text; writeQueued writes whatever is queued in one write.
  std::string* claimBatchText();
  void handOver(std::size_t lines);
  void writeQueued();
  // In the child after fork: batches and queued lines of parent threads are
  // not the child's.
  void forgetParentsLinesAfterFork();

 private:
  bool writeLocked(const std::string_view* pieces, std::size_t count, std::size_t lines);
  void reportFailure(const platform::WriteResult& result);
  bool reopen();

  // Held across the write itself, so never taken at fork (ForkSafeMutex).
  // What it guards is plain values that a child may find as a parent thread
  // left them, which is harmless: a target, flags.
  ForkSafeMutex writeMutex_{LockRank::Write};
  const std::string name_;
  const std::string path_;
  platform::OutputTarget target_;
  bool stalled_ = false;
  bool tornLine_ = false;  // a write went out in part: the next starts a line
  std::atomic<bool> failureSaid_{false};
  std::atomic<std::uint64_t> droppedLines_{0};
  std::atomic<std::uint64_t> writeCalls_{0};
  std::atomic<std::uint64_t> signalCalls_{0};
  std::atomic<std::uint64_t> reopens_{0};
  std::atomic<std::uint64_t> stallWaits_{0};
  std::atomic<bool> batchClaimed_{false};
  std::string batchText_;
  // Lines handed over and not yet written, under a lock that is held only
  // to move them (so taken at fork); writing_ is what the write lock's
  // holder is writing.
  ForkSafeMutex queueMutex_{LockRank::Output};
  std::string queued_;
  std::size_t queuedLines_ = 0;
  std::string writing_;
};

class TraceBatch;

// What the writer keeps for the calling thread, in one thread_local: a
// thread_local of a shared library costs a call to __tls_get_addr on each
// access, so a line looks this up once and finds both.
struct ThreadLines {
  TraceBatch* batch = nullptr;  // the thread's outermost batch, or null
  std::uint64_t serial = 0;     // the thread's number for its open lines (OpenLines.h); 0: none yet
};
ThreadLines& threadLines() noexcept;

// Writes a whole line: into the calling thread's batch when it has one,
// else at once. `self` is threadLines() of the calling thread.
void emitLine(TraceOutput& output, const std::string_view* pieces, std::size_t count);
void emitLine(const ThreadLines& self, TraceOutput& output, const std::string_view* pieces,
              std::size_t count);

// Gathers the whole lines that the calling thread ends while it lives and
// writes them when it ends, one write per output: a report's lines, the
// probe's with them when they share an output. Lines left open stay open.
// Batches nest: the outermost one writes. When another thread's batch holds
// an output's batch text, this thread's lines for that output are written at
// once, as without a batch.
//
// handOver ends the gathering early: the lines join their outputs' queues in
// the order of the hand-overs, and the end of the batch writes them (with
// any that other threads queued meanwhile). A caller that serialises its
// batches with a lock of its own hands over under that lock and lets the
// batch end after releasing it: the lines keep the lock's order, and the
// lock is never held across a write, so a fork never waits on one.
class TraceBatch {
 public:
  TraceBatch() noexcept;
  ~TraceBatch();
  TraceBatch(const TraceBatch&) = delete;
  TraceBatch& operator=(const TraceBatch&) = delete;

  // The calling thread's outermost batch, or null.
  static TraceBatch* current() noexcept;
  // Appends a whole line for `output`; false when it cannot be batched (the
  // caller writes it at once). No piece may lie in a batch's own text.
  bool append(TraceOutput& output, const std::string_view* pieces, std::size_t count) noexcept;
  // The same for a line in parts, each of them pieces.
  bool append(TraceOutput& output, const TextPieces* parts, std::size_t count) noexcept;
  // Ends the gathering (the outermost batch; later lines are written at once).
  void handOver() noexcept;

 private:
  static constexpr std::size_t kMaxOutputs = 4;
  struct Entry {
    TraceOutput* output = nullptr;
    std::string* text = nullptr;
    std::size_t lines = 0;
  };
  Entry entries_[kMaxOutputs];
  std::size_t used_ = 0;
  bool outermost_;
  bool usable_ = true;  // inside the outputs' unload gate; false when made after their unload
  bool handedOver_ = false;
};


}  // namespace zema
