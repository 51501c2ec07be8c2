// KORTrace: a channel of the host trace facility.
//
// A channel is on when its activation word is non-zero. The word is set at
// construction from KORTRACE_ACTIVE (a comma-separated list of channel names,
// or "all") and can be switched at any time with SetActive. Output goes to the
// channel's destination ("STDOUT", "STDERR" or a file path, appended to), or
// to the file named by KORTRACE_OUTPUT when that is set and can be opened.
//
// Every completed line reaches its destination in one write, and lines written
// by several threads never interleave. Text put with TraPut stays open with
// its channel and its thread until TraPutLN ends the line. A destination that
// fails (closed pipe, full disk, closed descriptor) drops the line, counts it
// (GetDroppedLines) and never stops or kills the host; the first failure is
// said once on stderr.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ZEMACommon/Export.h"
#include "ZEMACommon/base/UnloadGate.h"

enum KORTraMode { KORTraMode_Default = 0 };

namespace zema {
struct ChannelState;
struct TraceAccess;
}  // namespace zema

class KORTrace {
 public:
  // `openLineBytes` is the storage first reserved for a line left open by
  // TraPut; an open line never holds more than kMaxOpenLineBytes.
  ZEMACOMMON_API KORTrace(const char* name, const char* description, KORTraMode mode,
                          const char* destination, int openLineBytes);
  ZEMACOMMON_API ~KORTrace();  // ends and writes the lines still open
  KORTrace(const KORTrace&) = delete;
  KORTrace& operator=(const KORTrace&) = delete;

  // Writes the text at the given level and leaves the line open. Returns 0.
  ZEMACOMMON_API int TraPut(int level, const char* text);
  // Writes the text at the given level and ends the line. Returns 0.
  ZEMACOMMON_API int TraPutLN(int level, const char* text);

  // The activation word; in this host it is never null.
  const std::atomic<int>* ActivationWord() const { return &active_; }
  bool IsActive() const { return active_.load(std::memory_order_relaxed) != 0; }
  void SetActive(bool active) { active_.store(active ? 1 : 0, std::memory_order_relaxed); }

  // The lines that the channel's destination could not take, since load, of
  // every channel that writes there.
  ZEMACOMMON_API std::uint64_t GetDroppedLines() const;

  static constexpr std::size_t kMaxOpenLineBytes = std::size_t{64} * 1024;

 private:
  friend struct zema::TraceAccess;

  std::atomic<int> active_{0};
  // The channel's unload gate: a call that comes after unload finds it
  // closed and does nothing, and unload frees the channel's state only once
  // no call is inside. It holds the int and the bool that hosts built
  // before it compiled in at the same places (the class keeps its layout).
  zema::UnloadGate gate_;
  zema::ChannelState* state_;
};
