#include "ZEMACommon/channels/Channels.h"

#include <mutex>

#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/channels/ChannelObjects.h"
#include "ZEMACommon/host/KORGetEnv.h"
#include "ZEMACommon/host/KORTimeClock.h"
#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/host/TraceAccess.h"

std::atomic<int> TracesTimeState{0};
std::atomic<int> TracesTimeFractionDigits{0};
std::atomic<bool> TracesThreadRecords{false};
const int TraceLineLevel = 2;

namespace {

constexpr int kStampsUndecided = 0;
constexpr int kStampsOff = 1;
constexpr int kStampsOn = 2;

// "ms": milliseconds, "us": microseconds; anything else: whole seconds.
int fractionDigitsFrom(const char* precision) {
  const std::string_view text = precision != nullptr ? precision : "";
  if (text == "ms") {
    return 3;
  }
  if (text == "us") {
    return 6;
  }
  return 0;
}

// "1": on; unset, empty or anything else: off.
bool threadRecordsFrom(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

// Serialises the decision, so that the environment is read once even when
// two threads write their first lines at the same moment. Built at load, or
// by the first decision before it takes it: never while a fork-safe lock is
// held (ForkSafeMutex.h).
zema::ForkSafeMutex& decisionLock() {
  static zema::ForkSafeMutex decision{zema::LockRank::StampDecision};
  return decision;
}
[[maybe_unused]] zema::ForkSafeMutex& decisionLockAtLoad = decisionLock();

std::atomic<zema::EnvironmentLookup> stampEnvironmentLookup{&KORGetEnv};

int decideStamps() {
  // KORGetEnv's store is built here if not yet, not under the lock below.
  zema::buildEnvironmentValues();
  const std::lock_guard<zema::ForkSafeMutex> lock(decisionLock());
  int state = TracesTimeState.load(std::memory_order_acquire);
  if (state == kStampsUndecided) {
    const zema::EnvironmentLookup lookup = stampEnvironmentLookup.load(std::memory_order_relaxed);
    const KORUnicodeString value(lookup("ZEMAPCS_DeactivateTracesTime"));
    state = value.GetLengthInChar() != 0 ? kStampsOff : kStampsOn;
    // Stored before the state that publishes them.
    TracesTimeFractionDigits.store(fractionDigitsFrom(lookup("ZEMAPCS_TracesTimePrecision")),
                                   std::memory_order_relaxed);
    TracesThreadRecords.store(threadRecordsFrom(lookup("ZEMAPCS_TracesThreads")),
                              std::memory_order_relaxed);
    TracesTimeState.store(state, std::memory_order_release);
  }
  return state;
}

}  // namespace

namespace {

// The time of day for a line's stamp, into `stamp`; empty when stamps are off.
std::string_view stampText(char (&stamp)[zema::kMaxClockTextBytes]) {
  int state = TracesTimeState.load(std::memory_order_acquire);
  if (state == kStampsUndecided) {
    state = decideStamps();
  }
  if (state != kStampsOn) {
    return {};
  }
  const int length = zema::formatTimeOfDay(
      zema::localClockNow(), TracesTimeFractionDigits.load(std::memory_order_relaxed), stamp);
  return std::string_view(stamp, static_cast<std::size_t>(length));
}

}  // namespace

void putTracesTime(KORTrace& channel) {
  char stamp[zema::kMaxClockTextBytes];
  const std::string_view text = stampText(stamp);
  if (!text.empty()) {
    zema::TraceAccess::write(channel, 2, false, text, PCSFieldSeparator);
  }
}

namespace zema {

bool threadRecordsOn() {
  if (TracesTimeState.load(std::memory_order_acquire) == kStampsUndecided) {
    decideStamps();
  }
  return TracesThreadRecords.load(std::memory_order_relaxed);
}

EnvironmentLookup setStampEnvironmentLookup(EnvironmentLookup lookup) {
  return stampEnvironmentLookup.exchange(lookup != nullptr ? lookup : &KORGetEnv);
}

void emitFramed(KORTrace& channel, std::string_view prefix, int level, std::string_view text) {
  if (channelActive(channel)) {
    emitFramedWhole(channel, prefix, level, text);
  }
}

void emitFramedWhole(KORTrace& channel, std::string_view prefix, int level, std::string_view text) {
  emitFramedWhole(channel, prefix, level, TextPieces{&text, 1});
}

void emitFramedWhole(KORTrace& channel, std::string_view prefix, int level, TextPieces text) {
  const bool wholeLine = level > 1;
  const int lineLevel = wholeLine ? TraceLineLevel : level;
  char stamp[kMaxClockTextBytes];
  const std::string_view stampView = stampText(stamp);
  if (stampView.empty()) {
    TraceAccess::write(channel, lineLevel, wholeLine, prefix, text);
  } else {
    // The stamp (always at level 2) and the text in one pass through the
    // channel.
    TraceAccess::writeStamped(channel, 2, stampView, PCSFieldSeparator, lineLevel, wholeLine,
                              prefix, text);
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
  zema::emitFramed(BasicTracePCS, zema::kBasicPrefix, level, zema::TextAccess::view(text));
}

void ZEMAPCSDETAILED_TXT(int level, KORUnicodeString text) {  // NOLINT(performance-unnecessary-value-param)
  zema::emitFramed(DetailedTracePCS, zema::kDetailedPrefix, level, zema::TextAccess::view(text));
}
