// Init: once per module lifetime, the start of the tracker.
#include "ZEMACommon/base/CodeLayout.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/host/KORTime.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/LockedOperations.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/OutOfLine.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/ThreadRecord.h"
#include "ZEMACommon/tracker/TrackerState.h"

namespace zema {

// The limit from the text read at load: a whole number from 1 to 100, else 100.
double loadLimitFromText(const char* text) {
  unsigned int limit = 0;
  if (text != nullptr) {
    KORUnicodeString(text).ConvertToNum(&limit, "%u");
  }
  const auto percent = static_cast<double>(limit);
  return percent > 0.0 && percent <= 100.0 ? percent : 100.0;
}

namespace {

// Reads the process start into the start time and its text. A creation time
// of 0 (1601-01-01) is a start the system could not tell, not a start: it is
// not recorded either. False when it could not be read.
bool recordStartTime() {
  ProcessTimes times;
  if (!queryProcessTimes(_ProcessHandle, times) || times.creationTime == 0) {
    return false;
  }
  const FILETIME creation = packFileTime(times.creationTime);
  SYSTEMTIME utc{};
  if (statusApi().FileTimeToSystemTime(&creation, &utc)) {
    KORTz zone = KORTz_AsGiven;
    const KORTime startTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                            zone);
    TrackerAccess::startProcessTimeText() =
        startTime.ConvertToString(text::kStartTimeFormat.data(), zone);
  }
  TrackerAccess::startProcessTime() = times.creationTime / kFileTimeUnitsPerSecond;
  return true;
}

// A stored set's elapsed time taken while the start was 0, counted from the
// start instead; a set never taken (0) stays 0.
MetricValues countedFromStart(MetricValues set, std::uint64_t startSeconds) {
  std::uint64_t& elapsed = set[Metric::ElapsedTime];
  if (elapsed != 0) {
    elapsed -= startSeconds;
  }
  return set;
}

void startLocked(int level, const char* className, const char* functionName,
                 ZEMAPCSTrackerMark mark, const char* information) {
  TrackerAccess::clearTrackerState();
  _UserLoadLimit = loadLimitFromText(_UserLoadLimitEnv);

  // The start time is read whichever channel is active, so that every Time
  // record shows the start and counts the elapsed time from it.
  TrackerAccess::startTimeAwaited() = !recordStartTime();

  if (channelActive(BasicTracePCS)) {
    KORUnicodeString seconds;
    seconds.BuildFromNum("%I64u", TrackerAccess::startProcessTime());
    ZEMAPCS_TXT(level, KORUnicodeString(text::kLabelStart.data()) + text::kTimeFamily.data() +
                           text::kStartLineLead.data() + TrackerAccess::startProcessTimeText() +
                           text::kStartLineSecondsSeparator.data() + seconds +
                           text::kStartLineEnd.data());
  }
  if (channelActive(DetailedTracePCS)) {
    _ProcessHandle = statusApi().GetCurrentProcess();
    writeHeaderRecords(level);
    if (threadRecordsOn()) {
      writeThreadHeaderRecords(level);
    }
  }
  runResetReferenceLocked(level, className, functionName, mark, information);
  _InitDone.store(true, std::memory_order_release);
}

// Init's work, out of line (OutOfLine.h).
ZEMA_NOINLINE void start(int level, const char* className, const char* functionName,
                         ZEMAPCSTrackerMark mark, const char* information) {
  const TrackerCall call;  // a second caller waits until the first has finished
  if (call.mayRun() && !_InitDone.load(std::memory_order_relaxed)) {
    startLocked(level, className, functionName, mark, information);
  }
}

}  // namespace

void learnStartTimeIfAwaited() {
  if (!TrackerAccess::startTimeAwaited() || !_InitDone.load(std::memory_order_relaxed) ||
      !recordStartTime()) {
    return;
  }
  TrackerAccess::startTimeAwaited() = false;
  const std::uint64_t startSeconds = TrackerAccess::startProcessTime();
  TrackerAccess::setStartSet(countedFromStart(TrackerAccess::startSet(), startSeconds));
  TrackerAccess::setReferenceSet(countedFromStart(TrackerAccess::referenceSet(), startSeconds));
}

}  // namespace zema

ZEMA_ENTRY_ALIGNED void ZemalinkPCSTracker::Init(int level, const char* className, const char* functionName,
                              ZEMAPCSTrackerMark mark, const char* information) {
  // Once done, a call reads this one flag: the store above released
  // everything the first call set up.
  if (ZEMA_UNLIKELY(!zema::_InitDone.load(std::memory_order_acquire))) {
    zema::start(level, className, functionName, mark, information);
  }
}
