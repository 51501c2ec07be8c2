#include "ZEMACommon/host/TraceWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ZEMACommon/base/UnloadGate.h"
#include "ZEMACommon/host/FacilityNotice.h"
#include "ZEMACommon/host/TraceOutputs.h"

namespace zema {

namespace {

// The calling thread's outermost batch and serial. Plain values: no
// destructor to run at thread exit.
thread_local ThreadLines threadLinesOfThisThread;

// The caller's pieces as they are; or, after a write that went out in part,
// with "\n" ahead of them, so that the next line starts a line of its own in
// the same write.
class PiecesToWrite {
 public:
  PiecesToWrite(const std::string_view* pieces, std::size_t count, bool newlineAhead)
      : all_(pieces), count_(count) {
    if (!newlineAhead) {
      return;
    }
    std::string_view* withNewline = onStack_;
    if (count >= kStackPieces) {
      try {
        onHeap_.resize(count + 1);
        withNewline = onHeap_.data();
      } catch (...) {  // out of memory: the line is written after the torn one
        return;
      }
    }
    withNewline[0] = "\n";
    std::copy(pieces, pieces + count, withNewline + 1);
    all_ = withNewline;
    count_ = count + 1;
  }
  PiecesToWrite(const PiecesToWrite&) = delete;
  PiecesToWrite& operator=(const PiecesToWrite&) = delete;

  const std::string_view* pieces() const { return all_; }
  std::size_t count() const { return count_; }

 private:
  // A channel's line has at most kMaxTextPieces and six more pieces: those
  // and the newline ahead fit without the heap.
  static constexpr std::size_t kStackPieces = kMaxTextPieces + 8;
  std::string_view onStack_[kStackPieces];
  std::vector<std::string_view> onHeap_;
  const std::string_view* all_;
  std::size_t count_;
};

// Copies the piece to `at`; returns its end. Most of a line's pieces are a
// few bytes (a separator, a figure): those are copied in line, in two
// overlapping moves of a fixed size, without a call.
char* copyPiece(char* at, std::string_view piece) noexcept {
  const char* from = piece.data();
  const std::size_t size = piece.size();
  if (size >= 16) {
    std::memcpy(at, from, size);
  } else if (size >= 8) {
    std::memcpy(at, from, 8);
    std::memcpy(at + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(at, from, 4);
    std::memcpy(at + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    at[0] = from[0];
    at[size / 2] = from[size / 2];
    at[size - 1] = from[size - 1];
  }
  return at + size;
}

}  // namespace

// ---- TraceOutput ----------------------------------------------------------------

TraceOutput::TraceOutput(std::string name, std::string path, platform::OutputTarget target)
    : name_(std::move(name)), path_(std::move(path)), target_(target) {}

TraceOutput::~TraceOutput() { platform::closeOutput(target_); }

OutputCounts TraceOutput::counts() const {
  OutputCounts counts;
  counts.droppedLines = droppedLines_.load(std::memory_order_relaxed);
  counts.writeCalls = writeCalls_.load(std::memory_order_relaxed);
  counts.signalCalls = signalCalls_.load(std::memory_order_relaxed);
  counts.reopens = reopens_.load(std::memory_order_relaxed);
  counts.stallWaits = stallWaits_.load(std::memory_order_relaxed);
  return counts;
}

// The file's descriptor no longer refers to the file: open the path again.
// The old number now belongs to the host and is left alone.
bool TraceOutput::reopen() {
  const platform::OutputTarget file = platform::openForAppend(path_.c_str());
  if (file.handle < 0) {
    return false;
  }
  target_ = file;
  reopens_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void TraceOutput::reportFailure(const platform::WriteResult& result) {
  if (failureSaid_.exchange(true, std::memory_order_relaxed)) {
    return;
  }
  char buffer[32];
  const std::string_view line[] = {
      "KORTrace: cannot write to ", name_, ": ",
      platform::errorName(result.error, buffer, sizeof buffer),
      "; its trace lines are dropped and counted\n"};
  sayOnStandardError(line, 5);
}

bool TraceOutput::write(const std::string_view* pieces, std::size_t count, std::size_t lines) {
  const UnloadGate::Pass use(outputsGate);
  if (!use.entered()) {
    return false;  // after unload: this output may be freed
  }
  const std::lock_guard<ForkSafeMutex> lock(writeMutex_);
  return writeLocked(pieces, count, lines);
}

bool TraceOutput::writeLocked(const std::string_view* pieces, std::size_t count,
                              std::size_t lines) {
  platform::TargetCheck check = platform::checkTarget(target_);
  if (target_.owned && (!check.open || !check.sameFile)) {
    if (reopen()) {
      check = platform::checkTarget(target_);
      tornLine_ = false;  // a fresh descriptor: the file's end is where it is
    } else {
      check = platform::TargetCheck{};
    }
  }
  platform::WriteResult result;
  if (!target_.owned || check.sameFile) {
    const PiecesToWrite all(pieces, count, tornLine_);
    result = platform::writeAll(target_, all.pieces(), all.count(), check,
                                stalled_ ? platform::StallWait::None
                                         : platform::StallWait::UpTo100Ms);
    writeCalls_.fetch_add(result.writeCalls, std::memory_order_relaxed);
    signalCalls_.fetch_add(result.signalCalls, std::memory_order_relaxed);
    stallWaits_.fetch_add(result.stallWaits, std::memory_order_relaxed);
    if (result.ok) {
      tornLine_ = false;
      stalled_ = false;  // it takes data again
      return true;
    }
    if (result.bytes > 0) {
      tornLine_ = true;
    }
    stalled_ = result.stalled;
  } else {
    result.error = 0;  // a file that could not be opened again
  }
  droppedLines_.fetch_add(lines, std::memory_order_relaxed);
  reportFailure(result);
  return false;
}

std::string* TraceOutput::claimBatchText() {
  bool expected = false;
  if (!batchClaimed_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    return nullptr;
  }
  return &batchText_;
}

void TraceOutput::handOver(std::size_t lines) {
  {
    const std::lock_guard<ForkSafeMutex> lock(queueMutex_);
    if (queued_.empty()) {
      queued_.swap(batchText_);  // no copy; the batch text gets the queue's storage
    } else {
      try {
        queued_.append(batchText_);
      } catch (...) {  // out of memory: these lines are lost, and counted
        droppedLines_.fetch_add(lines, std::memory_order_relaxed);
        lines = 0;
      }
    }
    queuedLines_ += lines;
  }
  batchText_.clear();  // the storage is kept for the next batch
  batchClaimed_.store(false, std::memory_order_release);
}

// When this returns, every line queued before it was called has been written
// (by this thread or by the one that held the write lock before it).
void TraceOutput::writeQueued() {
  const std::lock_guard<ForkSafeMutex> lock(writeMutex_);
  std::size_t lines = 0;
  {
    const std::lock_guard<ForkSafeMutex> queue(queueMutex_);
    writing_.swap(queued_);
    lines = queuedLines_;
    queuedLines_ = 0;
  }
  if (!writing_.empty()) {
    const std::string_view whole(writing_);
    writeLocked(&whole, 1, lines);
  }
  writing_.clear();
}

void TraceOutput::forgetParentsLinesAfterFork() {
  batchText_.clear();
  batchClaimed_.store(false, std::memory_order_relaxed);
  queued_.clear();
  queuedLines_ = 0;
  writing_.clear();
}

ThreadLines& threadLines() noexcept { return threadLinesOfThisThread; }

void emitLine(TraceOutput& output, const std::string_view* pieces, std::size_t count) {
  emitLine(threadLines(), output, pieces, count);
}

void emitLine(const ThreadLines& self, TraceOutput& output, const std::string_view* pieces,
              std::size_t count) {
  TraceBatch* batch = self.batch;
  if (batch == nullptr || !batch->append(output, pieces, count)) {
    output.write(pieces, count, 1);
  }
}

// ---- TraceBatch -----------------------------------------------------------------

// The outermost batch counts as a use of the outputs for its whole life: its
// lines are written after the caller's lock, and unload must not free an
// output before that write has ended.
TraceBatch::TraceBatch() noexcept : outermost_(threadLinesOfThisThread.batch == nullptr) {
  if (outermost_) {
    usable_ = outputsGate.enter();
    threadLinesOfThisThread.batch = this;
  }
}

TraceBatch::~TraceBatch() {
  if (!outermost_) {
    return;
  }
  handOver();
  for (std::size_t i = 0; i < used_; ++i) {
    entries_[i].output->writeQueued();
  }
  if (usable_) {
    outputsGate.leave();
  }
}

void TraceBatch::handOver() noexcept {
  if (!outermost_ || handedOver_) {
    return;
  }
  handedOver_ = true;
  threadLinesOfThisThread.batch = nullptr;
  for (std::size_t i = 0; i < used_; ++i) {
    entries_[i].output->handOver(entries_[i].lines);
  }
}

TraceBatch* TraceBatch::current() noexcept { return threadLinesOfThisThread.batch; }

bool TraceBatch::append(TraceOutput& output, const std::string_view* pieces,
                        std::size_t count) noexcept {
  const TextPieces whole{pieces, count};
  return append(output, &whole, 1);
}

bool TraceBatch::append(TraceOutput& output, const TextPieces* parts,
                        std::size_t count) noexcept {
  if (!usable_) {
    return false;  // after unload: the caller's write does nothing
  }
  Entry* entry = nullptr;
  for (std::size_t i = 0; i < used_; ++i) {
    if (entries_[i].output == &output) {
      entry = &entries_[i];
    }
  }
  if (entry == nullptr) {
    if (used_ == kMaxOutputs) {
      return false;
    }
    std::string* text = output.claimBatchText();
    if (text == nullptr) {
      return false;  // another thread's batch has it
    }
    entry = &entries_[used_++];
    *entry = Entry{&output, text, 0};
  }
  // The line's room made once (one growth test instead of one per piece),
  // then each piece copied in.
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += parts[i].size();
  }
  std::string& text = *entry->text;
  const std::size_t before = text.size();
  try {
    text.resize(before + bytes);
  } catch (...) {  // out of memory (the text is as it was): this line goes out on its own
    return false;
  }
  char* at = text.data() + before;
  for (std::size_t p = 0; p < count; ++p) {
    const TextPieces part = parts[p];  // a copy: the copies below cannot change it
    for (std::size_t i = 0; i < part.count; ++i) {
      at = copyPiece(at, part.pieces[i]);
    }
  }
  ++entry->lines;
  return true;
}

}  // namespace zema
