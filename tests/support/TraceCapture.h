// A capturing sink for the trace facility: while it lives, every write of
// every channel is recorded here instead of reaching its output.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/TraceAccess.h"
#include "ZEMACommon/host/TraceFacility.h"

namespace zema::testing {

struct CapturedWrite {
  std::string channel;  // the channel's name
  bool endsLine;        // TraPutLN (true) or TraPut (false)
  int level;
  std::string text;
};

class TraceCapture : public TraceSink {
 public:
  TraceCapture() { setTraceSink(this); }
  ~TraceCapture() override { setTraceSink(nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  void onWrite(const KORTrace& channel, bool endsLine, int level, std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back({TraceAccess::name(channel), endsLine, level, std::string(text)});
  }

  std::vector<CapturedWrite> writes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

  // The writes of one channel joined into lines, as its output would show
  // them; a line still open at the end is the last element.
  std::vector<std::string> lines(const std::string& channel) const {
    std::vector<std::string> result;
    std::string open;
    bool isOpen = false;
    for (const CapturedWrite& write : writes()) {
      if (write.channel != channel) {
        continue;
      }
      open += write.text;
      isOpen = true;
      if (write.endsLine) {
        result.push_back(open);
        open.clear();
        isOpen = false;
      }
    }
    if (isOpen) {
      result.push_back(open);
    }
    return result;
  }

  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    writes_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedWrite> writes_;
};

}  // namespace zema::testing
