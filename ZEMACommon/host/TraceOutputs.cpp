#include "ZEMACommon/host/TraceOutputs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/base/ForkHooks.h"
#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/host/FacilityNotice.h"
#include "ZEMACommon/host/TraceWriter.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema {

UnloadGate outputsGate;

namespace {

class Outputs;
Outputs*& liveOutputs() {
  static Outputs* outputs = nullptr;
  return outputs;
}

// At unload a write may still be under way on a thread whose destination
// takes no data (a full blocking pipe, a stopped pager), or that the
// process's exit has stopped for good: wait this long for it, then leave the
// outputs allocated rather than free them under it.
constexpr std::chrono::milliseconds kUnloadWait{200};

std::atomic<void (*)()> outputOpeningHook{nullptr};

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

  // A destination whose output is not open yet has it opened and built
  // outside the lock: building a TraceOutput registers its locks with the
  // fork-lock registry, whose lock a fork holds while it waits for this one
  // (ForkSafeMutex.h). Two threads may open the same destination at once:
  // the first to come back keeps its output, the other closes its own.
  TraceOutput& forDestination(std::string_view destination) {
    if (shared_) {
      return *shared_;
    }
    {
      const std::lock_guard<ForkSafeMutex> lock(mutex_);
      if (TraceOutput* known = knownOutput(destination)) {
        sayWhereInstead(*known);
        return *known;
      }
    }
    std::unique_ptr<TraceOutput> opened = openFile(destination);  // outlives the lock below
    const std::lock_guard<ForkSafeMutex> lock(mutex_);
    TraceOutput* output = knownOutput(destination);
    if (output == nullptr && opened) {
      files_.push_back(std::move(opened));
      output = files_.back().get();
    }
    if (output == nullptr) {
      output = &standardOutput_;  // a destination that cannot be opened: standard output
    }
    sayWhereInstead(*output);
    return *output;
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
  // The destination's output when it has one already, under mutex_.
  TraceOutput* knownOutput(std::string_view destination) {
    if (destination == "STDOUT") {
      return &standardOutput_;
    }
    if (destination == "STDERR") {
      return &standardError_;
    }
    for (const std::unique_ptr<TraceOutput>& output : files_) {
      if (output->name() == destination) {
        return output.get();
      }
    }
    return nullptr;
  }

  // A new output on the destination's file, or null when it cannot be
  // opened. Outside mutex_.
  static std::unique_ptr<TraceOutput> openFile(std::string_view destination) {
    if (void (*hook)() = outputOpeningHook.load(std::memory_order_acquire)) {
      hook();
    }
    std::string path(destination);
    const platform::OutputTarget file = platform::openForAppend(path.c_str());
    if (file.handle < 0) {
      return nullptr;
    }
    return std::make_unique<TraceOutput>(path, path, file);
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

// In the child after fork, with the registry's lock free again. The writes
// and batches of the parent's other threads never leave the outputs' gate.
void forgetParentsLinesAfterFork() {
  outputsGate.forgetCallsAfterFork();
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

}  // namespace

void setOutputOpeningHook(void (*hook)()) {
  outputOpeningHook.store(hook, std::memory_order_release);
}

TraceOutput& outputFor(std::string_view destination) {
  return outputs().forDestination(destination);
}

}  // namespace zema
