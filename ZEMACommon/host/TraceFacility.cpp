#include "ZEMACommon/host/TraceFacility.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/base/UnloadGate.h"

namespace zema {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::atomic<TraceSink*> installedSink{nullptr};

class Outputs;
Outputs*& liveOutputs() {
  static Outputs* outputs = nullptr;
  return outputs;
}

// The outputs' unload gate: writes and outermost batches under way on any
// output are inside it. Constant-initialised and never destroyed, so a write
// that comes late, or that blocked through the process's exit, can always
// read it.
UnloadGate outputsGate;

// At unload a write may still be under way on a thread whose destination
// takes no data (a full blocking pipe, a stopped pager), or that the
// process's exit has stopped for good: wait this long for it, then leave the
// outputs allocated rather than free them under it.
constexpr std::chrono::milliseconds kUnloadWait{200};

// A line of the facility's own on stderr, straight to the descriptor: never
// through an output (whose write lock the caller may hold) and never waiting
// for a stalled stderr.
void sayOnStandardError(const std::string_view* pieces, std::size_t count) {
  const platform::OutputTarget error = platform::standardError();
  platform::writeAll(error, pieces, count, platform::checkTarget(error),
                     platform::StallWait::None);
}

// The outputs of the process, built on first use and kept until unload.
class Outputs {
 public:
  Outputs() {
    const std::optional<std::string> path = platform::environmentVariable("KORTRACE_OUTPUT");
    if (path && !path->empty()) {
      const platform::OutputTarget file = platform::openForAppend(path->c_str());
      if (file.handle >= 0) {
        shared_ = std::make_unique<TraceOutput>(*path, *path, file);
      } else {
        unopenedPath_ = *path;
        unopenedReason_ = platform::errorText(file.openError);
      }
    }
  }

  // At unload, with no use inside.
  ~Outputs() = default;

  // At unload: one line with the lines dropped, if any were.
  void sayDroppedTotal() {
    std::uint64_t total = 0;
    forEach([&total](TraceOutput& output) { total += output.counts().droppedLines; });
    if (total == 0) {
      return;
    }
    const Decimal totalText(total);
    const std::string_view line[] = {"KORTrace: ", totalText.view(),
                                     " trace lines were dropped in all\n"};
    sayOnStandardError(line, 3);
  }

  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  TraceOutput& forDestination(std::string_view destination) {
    if (shared_) {
      return *shared_;
    }
    const std::lock_guard<ForkSafeMutex> lock(mutex_);
    TraceOutput& output = destinationOutput(destination);
    sayWhereInstead(output);
    return output;
  }

  template <typename Visit>
  void forEach(Visit visit) {
    visit(standardOutput_);
    visit(standardError_);
    if (shared_) {
      visit(*shared_);
    }
    for (const std::unique_ptr<TraceOutput>& output : files_) {
      visit(*output);
    }
  }

 private:
  // The destination's own output, under mutex_.
  TraceOutput& destinationOutput(std::string_view destination) {
    if (destination == "STDOUT") {
      return standardOutput_;
    }
    if (destination == "STDERR") {
      return standardError_;
    }
    for (const std::unique_ptr<TraceOutput>& output : files_) {
      if (output->name() == destination) {
        return *output;
      }
    }
    const std::string path(destination);
    const platform::OutputTarget file = platform::openForAppend(path.c_str());
    if (file.handle < 0) {
      return standardOutput_;  // a destination that cannot be opened: standard output
    }
    files_.push_back(std::make_unique<TraceOutput>(path, path, file));
    return *files_.back();
  }

  // When KORTRACE_OUTPUT could not be opened: one line on stderr for each
  // output that gets the lines instead, under mutex_.
  void sayWhereInstead(const TraceOutput& output) {
    if (unopenedPath_.empty() ||
        std::find(saidInstead_.begin(), saidInstead_.end(), &output) != saidInstead_.end()) {
      return;
    }
    saidInstead_.push_back(&output);
    const std::string_view where = &output == &standardOutput_   ? "standard output"
                                   : &output == &standardError_ ? "standard error"
                                                                : std::string_view(output.name());
    const std::string_view warning[] = {"KORTRACE_OUTPUT: cannot open ", unopenedPath_, ": ",
                                        unopenedReason_, "; writing to ", where, " instead\n"};
    sayOnStandardError(warning, 7);
  }

  ForkSafeMutex mutex_{LockRank::OutputRegistry};
  TraceOutput standardOutput_{"STDOUT", std::string(), platform::standardOutput()};
  TraceOutput standardError_{"STDERR", std::string(), platform::standardError()};
  std::unique_ptr<TraceOutput> shared_;
  std::deque<std::unique_ptr<TraceOutput>> files_;
  std::string unopenedPath_;    // KORTRACE_OUTPUT, when it could not be opened
  std::string unopenedReason_;  // and why
  std::vector<const TraceOutput*> saidInstead_;
};

// In the child after fork, with the registry's lock free again.
void forgetParentsLinesAfterFork() {
  if (Outputs* outputs = liveOutputs()) {
    outputs->forEach([](TraceOutput& output) { output.forgetParentsLinesAfterFork(); });
  }
}

// Owns the outputs until unload, which frees them only once no write or
// batch is using one. One still stuck in a write after the wait keeps them
// all, deliberately left allocated (the process is exiting); the pointer
// stays in this object's static storage.
class OutputsOwner {
 public:
  OutputsOwner() : outputs_(new Outputs) {}
  ~OutputsOwner() {
    outputsGate.close();  // from now on no use starts
    const bool quiet = outputsGate.waitUntilEmpty(kUnloadWait);
    outputs_->sayDroppedTotal();
    if (quiet) {
      liveOutputs() = nullptr;  // the fork hook finds nothing from here on
      delete outputs_;
    }
  }
  OutputsOwner(const OutputsOwner&) = delete;
  OutputsOwner& operator=(const OutputsOwner&) = delete;

  Outputs& outputs() { return *outputs_; }

 private:
  Outputs* const outputs_;
};

Outputs& outputs() {
  static OutputsOwner owner;
  static platform::ForkHook hook{nullptr, nullptr, &forgetParentsLinesAfterFork};
  static const bool registered =
      (liveOutputs() = &owner.outputs(), platform::registerForkHook(hook), true);
  (void)registered;
  return owner.outputs();
}

// The calling thread's outermost batch. A plain pointer: no destructor to
// run at thread exit.
thread_local TraceBatch* threadBatch = nullptr;

}  // namespace

bool activationListNames(std::string_view list, std::string_view channelName) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    if (name == "all" || (!name.empty() && name == channelName)) {
      return true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::vector<std::string_view> unknownActivationNames(std::string_view list,
                                                     std::initializer_list<std::string_view> known) {
  std::vector<std::string_view> unknown;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    const auto isName = [name](std::string_view k) { return k == name; };
    if (!name.empty() && name != "all" && std::none_of(known.begin(), known.end(), isName) &&
        std::none_of(unknown.begin(), unknown.end(), isName)) {
      unknown.push_back(name);
    }
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return unknown;
}

std::string unknownActivationWarning(std::string_view list,
                                     std::initializer_list<std::string_view> known) {
  const std::vector<std::string_view> unknown = unknownActivationNames(list, known);
  if (unknown.empty()) {
    return {};
  }
  // Other components of the host may have channels of their own, so the
  // line says what this module knows rather than that a name is wrong.
  std::string line = "KORTrace: KORTRACE_ACTIVE names ";
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    line += i == 0 ? "'" : ", '";
    line += unknown[i];
    line += '\'';
  }
  line += ", not a channel here; the channels are ";
  bool first = true;
  for (std::string_view name : known) {
    line += first ? "" : ", ";
    line += name;
    first = false;
  }
  line += " (or all; names are case-sensitive)\n";
  return line;
}

void warnOfUnknownActivationNames(std::initializer_list<std::string_view> known) {
  const std::optional<std::string> list = platform::environmentVariable("KORTRACE_ACTIVE");
  if (!list) {
    return;
  }
  const std::string line = unknownActivationWarning(*list, known);
  if (!line.empty()) {
    const std::string_view piece = line;
    sayOnStandardError(&piece, 1);
  }
}

bool activatedByEnvironment(std::string_view channelName) {
  const std::optional<std::string> list = platform::environmentVariable("KORTRACE_ACTIVE");
  return list && activationListNames(*list, channelName);
}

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
    // After a write that went out in part, the next line starts a line of
    // its own: "\n" ahead of it, in the same write. The caller's pieces are
    // written as they are otherwise.
    constexpr std::size_t kStackPieces = 8;
    std::string_view onStack[kStackPieces];
    std::vector<std::string_view> onHeap;
    const std::string_view* all = pieces;
    std::size_t used = count;
    if (tornLine_) {
      std::string_view* withNewline = onStack;
      if (count >= kStackPieces) {
        try {
          onHeap.resize(count + 1);
          withNewline = onHeap.data();
        } catch (...) {  // out of memory: the line is written after the torn one
          withNewline = nullptr;
        }
      }
      if (withNewline != nullptr) {
        withNewline[0] = "\n";
        std::copy(pieces, pieces + count, withNewline + 1);
        all = withNewline;
        used = count + 1;
      }
    }
    result = platform::writeAll(target_, all, used, check,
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

TraceOutput& outputFor(std::string_view destination) {
  return outputs().forDestination(destination);
}

// ---- TraceBatch -----------------------------------------------------------------

// The outermost batch counts as a use of the outputs for its whole life: its
// lines are written after the caller's lock, and unload must not free an
// output before that write has ended.
TraceBatch::TraceBatch() noexcept : outermost_(threadBatch == nullptr) {
  if (outermost_) {
    usable_ = outputsGate.enter();
    threadBatch = this;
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
  threadBatch = nullptr;
  for (std::size_t i = 0; i < used_; ++i) {
    entries_[i].output->handOver(entries_[i].lines);
  }
}

TraceBatch* TraceBatch::current() noexcept { return threadBatch; }

bool TraceBatch::append(TraceOutput& output, const std::string_view* pieces,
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
  const std::size_t before = entry->text->size();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      entry->text->append(pieces[i].data(), pieces[i].size());
    }
  } catch (...) {  // out of memory: this line goes out on its own
    entry->text->resize(before);
    return false;
  }
  ++entry->lines;
  return true;
}

void setTraceSink(TraceSink* sink) { installedSink.store(sink, std::memory_order_release); }

TraceSink* traceSink() { return installedSink.load(std::memory_order_acquire); }

}  // namespace zema
