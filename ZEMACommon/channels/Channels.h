// The two trace channels of the library and the framing of every line they
// carry: an optional clock stamp, the channel's prefix, the caller's text.
#pragma once

#include <atomic>
#include <string_view>

#include "ZEMACommon/TraceTexts.h"
#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/TextView.h"

// Clock-stamp decision, shared by both channels: 0 not yet taken, 1 stamps
// off, 2 stamps on. Taken at the first line that reaches an active channel,
// from ZEMAPCS_DeactivateTracesTime (any non-empty value turns stamps off).
extern std::atomic<int> TracesTimeState;
// Digits after the stamp's seconds, taken with the same decision from
// ZEMAPCS_TracesTimePrecision: 3 for "ms", 6 for "us", otherwise 0.
extern std::atomic<int> TracesTimeFractionDigits;
// Whether reports write the thread record, taken with the same decision from
// ZEMAPCS_TracesThreads: on for "1" only.
extern std::atomic<bool> TracesThreadRecords;
// The level of every line written as a whole line.
extern const int TraceLineLevel;

// Writes the clock stamp ("%H:%M:%S", with ".mmm" or ".uuuuuu" when asked
// for, then ",") to the channel, if stamps are on.
void putTracesTime(KORTrace& channel);

namespace zema {

inline constexpr std::string_view kBasicPrefix = text::kBasicPrefix;
inline constexpr std::string_view kDetailedPrefix = text::kDetailedPrefix;

// The environment lookup of the stamp decision, KORGetEnv unless a test
// puts its own in place (to count the reads). Returns the one it replaces.
using EnvironmentLookup = const char* (*)(const char* name);
EnvironmentLookup setStampEnvironmentLookup(EnvironmentLookup lookup);

// Whether reports write the thread record: takes the stamp decision if it
// is not taken yet (call it only when a line is about to reach an active
// channel).
bool threadRecordsOn();

// One load and a branch.
inline bool channelActive(const KORTrace& channel) {
  const std::atomic<int>* word = channel.ActivationWord();
  return word != nullptr && word->load(std::memory_order_relaxed) != 0;
}

// Whether either channel is active: both words read and tested at once, so
// that the test is one branch.
inline bool eitherChannelActive(const KORTrace& first, const KORTrace& second) {
  const std::atomic<int>* firstWord = first.ActivationWord();
  const std::atomic<int>* secondWord = second.ActivationWord();
  return ((firstWord != nullptr ? firstWord->load(std::memory_order_relaxed) : 0) |
          (secondWord != nullptr ? secondWord->load(std::memory_order_relaxed) : 0)) != 0;
}

// The emitters' framing, for any text: does nothing on an inactive channel.
// Level above 1: a whole line at TraceLineLevel; otherwise the text stays
// open (TraPut) at the caller's level.
void emitFramed(KORTrace& channel, std::string_view prefix, int level, std::string_view text);
// The same without the activation test, for the lines of one report, whose
// caller tested the channel once at its start: a report is written whole or
// not at all, whoever switches the channel meanwhile.
void emitFramedWhole(KORTrace& channel, std::string_view prefix, int level, std::string_view text);
// The same with the text in pieces (TextPieces, host/TextView.h): they are
// copied once, where the line is written.
void emitFramedWhole(KORTrace& channel, std::string_view prefix, int level, TextPieces text);

}  // namespace zema
