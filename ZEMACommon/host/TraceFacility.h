// The host trace facility behind KORTrace: which channels the environment
// switches on, where output goes, and the capture seam for tests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "ZEMACommon/host/ForkSafeMutex.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

class KORTrace;

namespace zema {

// True when KORTRACE_ACTIVE names the channel (or says "all").
bool activatedByEnvironment(std::string_view channelName);
// Pure form of the rule, for tests: `list` is the variable's value.
bool activationListNames(std::string_view list, std::string_view channelName);

// Where a channel's lines go. Writes are serialised per destination.
class TraceOutput {
 public:
  explicit TraceOutput(platform::OutputTarget target) : target_(target) {}
  ~TraceOutput();
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  // One write of the pieces, in order; false when the destination failed.
  bool writeLine(const std::string_view* pieces, std::size_t count);

 private:
  ForkSafeMutex mutex_{LockRank::Output};
  platform::OutputTarget target_;
};

// The output for a channel's destination: KORTRACE_OUTPUT's file when set and
// openable (one warning on stderr when it cannot be opened), else the
// destination itself. Outputs live until the module unloads.
TraceOutput& outputFor(std::string_view destination);

// Capture seam: while a sink is installed, every write of every channel goes
// to it instead of the output.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void onWrite(const KORTrace& channel, bool endsLine, int level, std::string_view text) = 0;
};
void setTraceSink(TraceSink* sink);
TraceSink* traceSink();

}  // namespace zema
