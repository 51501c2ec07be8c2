// The four reports. Each runs the probe, then does nothing more while the
// detailed channel is inactive; otherwise it samples once for the probe and
// its records, updates the stores it owns, rebuilds the 35 text forms and
// writes nine records.
#include <optional>

#include "ZEMACommon/base/CodeLayout.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/LockedOperations.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/OutOfLine.h"
#include "ZEMACommon/tracker/ProbeLines.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TextForms.h"
#include "ZEMACommon/tracker/ThreadRecord.h"
#include "ZEMACommon/tracker/TrackerState.h"

using zema::TrackerAccess;

namespace {

// Stores the three times of the sample in the last-sample values.
void storeLastTimes(const zema::MetricValues& sample) {
  for (const zema::Metric metric :
       {zema::Metric::ElapsedTime, zema::Metric::CPU_UserTime, zema::Metric::CPU_KernelTime}) {
    zema::_TopLast_[metric] = sample[metric];
  }
}

// What a report works from once it has found the detailed channel active:
// the sanitised texts, one sample, and the figures of its thread record
// (nullptr: none).
struct ReportStart {
  zema::CallerTexts texts;
  zema::MetricValues sample;
  const zema::ThreadFigures* thread;
};

// What each report does with its start: the stores it owns, its text forms
// and its nine records.
using ReportBody = void (*)(int level, ZEMAPCSTrackerMark mark, const ReportStart& start);

void absoluteRecords(int level, ZEMAPCSTrackerMark mark, const ReportStart& start) {
  zema::_TopLast_ = start.sample;
  zema::buildAbsoluteTexts(zema::_CUS_, start.sample);
  zema::writeRecords(level, zema::Mode::Abs, mark, start.texts, start.thread);
}

void changeRecords(int level, ZEMAPCSTrackerMark mark, const ReportStart& start) {
  // Every change is taken against the baseline as it stood when the call began.
  const zema::MetricValues baseline = TrackerAccess::startSet();
  TrackerAccess::setStartSet(start.sample);
  storeLastTimes(start.sample);
  zema::buildChangeTexts(zema::_CUS_, start.sample, baseline);
  zema::writeRecords(level, zema::Mode::Chn, mark, start.texts, start.thread);
}

void relativeRecords(int level, ZEMAPCSTrackerMark mark, const ReportStart& start) {
  zema::buildChangeTexts(zema::_CUS_, start.sample, TrackerAccess::referenceSet());
  storeLastTimes(start.sample);
  zema::writeRecords(level, zema::Mode::Rel, mark, start.texts, start.thread);
}

void referenceRecords(int level, ZEMAPCSTrackerMark mark, const ReportStart& start) {
  std::uint32_t& index = TrackerAccess::referenceIndex();
  ++index;  // unsigned 32-bit: the largest value is followed by 0
  TrackerAccess::referenceIndexText().BuildFromNum("%u", index);
  zema::_TopLast_ = start.sample;
  TrackerAccess::setReferenceSet(start.sample);
  TrackerAccess::setStartSet(start.sample);
  zema::buildAbsoluteTexts(zema::_CUS_, start.sample);
  zema::writeRecords(level, zema::Mode::Ref, mark, start.texts, start.thread);
}

// Under the tracker lock.
void runReportLocked(ReportBody body, int level, const char* className, const char* functionName,
                     ZEMAPCSTrackerMark mark, const char* information) {
  zema::learnStartTimeIfAwaited();
  if (!zema::channelActive(DetailedTracePCS)) {
    // The probe alone, with its own smaller sample.
    zema::runProbeLocked(level, className, functionName, mark, information);
    return;
  }
  // One sample for the probe and the records: each source read once, one
  // clock read, so the basic and the detailed lines show the same instant.
  const zema::CallerTexts texts = zema::sanitiseCallerTexts(className, functionName, information);
  // The thread's times before the process's: the thread's total CPU time can
  // then never exceed the process's.
  std::optional<zema::ThreadFigures> thread;
  if (zema::threadRecordsOn()) thread.emplace(zema::ThreadFigures{zema::queryThreadSources()});
  const zema::RawSample raw = zema::querySources(zema::_ProcessHandle);
  zema::finishBeforeWhatTheReportsSampleBuilt();
  if (zema::channelActive(BasicTracePCS)) zema::writeProbeLines(level, mark, texts, raw);
  if (thread) {
    thread->processKernelTime = raw.Times.KernelTime;
    thread->processUserTime = raw.Times.UserTime;
  }
  body(level, mark,
       ReportStart{texts, zema::convertSample(raw, TrackerAccess::startProcessTime()),
                   thread ? &*thread : nullptr});
}

// A report's work, out of line (OutOfLine.h): the public operations are a
// test of both channels and a call. The body comes last, so that the
// caller's five arguments stay in their registers.
ZEMA_NOINLINE void runReport(int level, const char* className, const char* functionName,
                             ZEMAPCSTrackerMark mark, const char* information, ReportBody body) {
  const zema::TrackerCall call;
  if (call.mayRun()) {
    runReportLocked(body, level, className, functionName, mark, information);
  }
}

// Laid out for both channels being off: the public operations then run
// straight through to their return.
bool anyChannelActive() {
  return ZEMA_UNLIKELY(zema::eitherChannelActive(BasicTracePCS, DetailedTracePCS));
}

}  // namespace

void zema::runResetReferenceLocked(int level, const char* className, const char* functionName,
                                   ZEMAPCSTrackerMark mark, const char* information) {
  if (anyChannelActive()) {
    runReportLocked(&referenceRecords, level, className, functionName, mark, information);
  }
}

ZEMA_ENTRY_ALIGNED void ZemalinkPCSTracker::PCSTop_AbsGen(int level, const char* className, const char* functionName,
                                       ZEMAPCSTrackerMark mark, const char* information) {
  if (anyChannelActive()) {
    runReport(level, className, functionName, mark, information, &absoluteRecords);
  }
}

ZEMA_ENTRY_ALIGNED void ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(int level, const char* className,
                                                    const char* functionName,
                                                    ZEMAPCSTrackerMark mark,
                                                    const char* information) {
  if (anyChannelActive()) {
    runReport(level, className, functionName, mark, information, &changeRecords);
  }
}

ZEMA_ENTRY_ALIGNED void ZemalinkPCSTracker::PCSTop_DeltaFromReference(int level, const char* className,
                                                   const char* functionName,
                                                   ZEMAPCSTrackerMark mark,
                                                   const char* information) {
  if (anyChannelActive()) {
    runReport(level, className, functionName, mark, information, &relativeRecords);
  }
}

ZEMA_ENTRY_ALIGNED void ZemalinkPCSTracker::PCSTop_ResetReference(int level, const char* className,
                                               const char* functionName, ZEMAPCSTrackerMark mark,
                                               const char* information) {
  if (anyChannelActive()) {
    runReport(level, className, functionName, mark, information, &referenceRecords);
  }
}
