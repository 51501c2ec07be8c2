#include "ZEMACommon/host/TraceFacility.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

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

// The outputs of the process, built on first use and kept until unload.
class Outputs {
 public:
  Outputs() {
    const std::optional<std::string> path = platform::environmentVariable("KORTRACE_OUTPUT");
    if (path && !path->empty()) {
      const platform::OutputTarget file = platform::openForAppend(path->c_str());
      if (file.handle >= 0) {
        shared_ = std::make_unique<TraceOutput>(file);
      } else {
        const std::string_view warning[] = {"KORTrace: cannot open KORTRACE_OUTPUT file '", *path,
                                            "'; writing to the channels' destinations\n"};
        platform::writeAll(platform::standardError(), warning, 3);
      }
    }
  }

  TraceOutput& forDestination(std::string_view destination) {
    if (shared_) {
      return *shared_;
    }
    const std::lock_guard<ForkSafeMutex> lock(mutex_);
    if (destination == "STDOUT") {
      return standardOutput_;
    }
    if (destination == "STDERR") {
      return standardError_;
    }
    for (auto& [name, output] : files_) {
      if (name == destination) {
        return *output;
      }
    }
    const std::string path(destination);
    const platform::OutputTarget file = platform::openForAppend(path.c_str());
    if (file.handle < 0) {
      return standardOutput_;  // a destination that cannot be opened: standard output
    }
    files_.emplace_back(path, std::make_unique<TraceOutput>(file));
    return *files_.back().second;
  }

 private:
  ForkSafeMutex mutex_{LockRank::OutputRegistry};
  TraceOutput standardOutput_{platform::standardOutput()};
  TraceOutput standardError_{platform::standardError()};
  std::unique_ptr<TraceOutput> shared_;
  std::deque<std::pair<std::string, std::unique_ptr<TraceOutput>>> files_;
};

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

bool activatedByEnvironment(std::string_view channelName) {
  const std::optional<std::string> list = platform::environmentVariable("KORTRACE_ACTIVE");
  return list && activationListNames(*list, channelName);
}

TraceOutput::~TraceOutput() { platform::closeOutput(target_); }

bool TraceOutput::writeLine(const std::string_view* pieces, std::size_t count) {
  const std::lock_guard<ForkSafeMutex> lock(mutex_);
  return platform::writeAll(target_, pieces, count);
}

TraceOutput& outputFor(std::string_view destination) {
  static Outputs outputs;
  return outputs.forDestination(destination);
}

void setTraceSink(TraceSink* sink) { installedSink.store(sink, std::memory_order_release); }

TraceSink* traceSink() { return installedSink.load(std::memory_order_acquire); }

}  // namespace zema
