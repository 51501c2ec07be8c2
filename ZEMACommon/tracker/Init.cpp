// Init: once per module lifetime, the start of the tracker.
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/host/KORTime.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/LockedOperations.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/RecordLayout.h"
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

}  // namespace zema

void ZemalinkPCSTracker::Init(int level, const char* className, const char* functionName,
                              ZEMAPCSTrackerMark mark, const char* information) {
  using namespace zema;
  const TrackerCall call;  // a second caller waits until the first has finished
  if (!call.mayRun() || _InitDone) {
    return;
  }
  TrackerAccess::clearTrackerState();
  _UserLoadLimit = loadLimitFromText(_UserLoadLimitEnv);

  // The start time is read whichever channel is active, so that every Time
  // record shows the start and counts the elapsed time from it.
  // A creation time of 0 (1601-01-01) is a start the system could not tell,
  // not a start: it is not recorded either.
  ProcessTimes times;
  if (queryProcessTimes(_ProcessHandle, times) && times.CreationTime != 0) {
    const FILETIME creation = packFileTime(times.CreationTime);
    SYSTEMTIME utc{};
    if (statusApi().FileTimeToSystemTime(&creation, &utc)) {
      KORTz zone = KORTz_AsGiven;
      const KORTime start(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                          zone);
      _CUS_StartProcessTime = start.ConvertToString(text::kStartTimeFormat.data(), zone);
    }
    _StartProcessTime = times.CreationTime / kFileTimeUnitsPerSecond;
  }

  if (channelActive(BasicTracePCS)) {
    KORUnicodeString seconds;
    seconds.BuildFromNum("%I64u", _StartProcessTime);
    ZEMAPCS_TXT(level, PCSRecordLabels.labelStart + PCSRecordLabels.time +
                           text::kStartLineLead.data() + _CUS_StartProcessTime +
                           text::kStartLineSecondsSeparator.data() + seconds +
                           text::kStartLineEnd.data());
  }
  if (channelActive(DetailedTracePCS)) {
    _ProcessHandle = statusApi().GetCurrentProcess();
    writeHeaderRecords(level);
  }
  runResetReferenceLocked(level, className, functionName, mark, information);
  _InitDone = true;
}
