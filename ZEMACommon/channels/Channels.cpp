#include "ZEMACommon/channels/Channels.h"

#include <mutex>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/host/ForkSafeMutex.h"
#include "ZEMACommon/host/KORGetEnv.h"
#include "ZEMACommon/host/KORTime.h"

std::atomic<int> TracesTimeState{0};
const int TraceLineLevel = 2;

namespace {

constexpr int kStampsUndecided = 0;
constexpr int kStampsOff = 1;
constexpr int kStampsOn = 2;

int decideStamps() {
  // Serialised so that the environment is read once, even when two threads
  // write their first lines at the same moment.
  static zema::ForkSafeMutex decision{zema::LockRank::StampDecision};
  const std::lock_guard<zema::ForkSafeMutex> lock(decision);
  int state = TracesTimeState.load(std::memory_order_acquire);
  if (state == kStampsUndecided) {
    const KORUnicodeString value(KORGetEnv("ZEMAPCS_DeactivateTracesTime"));
    state = value.GetLengthInChar() != 0 ? kStampsOff : kStampsOn;
    TracesTimeState.store(state, std::memory_order_release);
  }
  return state;
}

}  // namespace

void putTracesTime(KORTrace& channel) {
  int state = TracesTimeState.load(std::memory_order_acquire);
  if (state == kStampsUndecided) {
    state = decideStamps();
  }
  if (state != kStampsOn) {
    return;
  }
  const KORUnicodeString stamp = KORTime::GetCurrentLocalTime().ConvertToString("%H:%M:%S", 0);
  channel.Write(2, false, stamp.View(), ",");
}

namespace zema {

void emitFramed(KORTrace& channel, std::string_view prefix, int level, std::string_view text) {
  if (!channelActive(channel)) {
    return;
  }
  putTracesTime(channel);
  if (level > 1) {
    channel.Write(TraceLineLevel, true, prefix, text);
  } else {
    channel.Write(level, false, prefix, text);
  }
}

}  // namespace zema

unsigned char isBasicZEMAPCSTracesActive() { return zema::channelActive(BasicTracePCS) ? 1 : 0; }

unsigned char isDetailedZEMAPCSTracesActive() {
  return zema::channelActive(DetailedTracePCS) ? 1 : 0;
}

// The text is taken by value: the emitter owns its copy (the exported
// interface), and releases it when it returns.
void ZEMAPCS_TXT(int level, KORUnicodeString text) {  // NOLINT(performance-unnecessary-value-param)
  zema::emitFramed(BasicTracePCS, zema::kBasicPrefix, level, text.View());
}

void ZEMAPCSDETAILED_TXT(int level, KORUnicodeString text) {  // NOLINT(performance-unnecessary-value-param)
  zema::emitFramed(DetailedTracePCS, zema::kDetailedPrefix, level, text.View());
}
