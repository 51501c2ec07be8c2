// The four reports. Each runs the probe, then does nothing more while the
// detailed channel is inactive; otherwise it samples once, updates the stores
// it owns, rebuilds the 35 text forms and writes nine records.
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/sampling/MetricStores.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TrackerState.h"

using zema::TrackerAccess;

namespace {

// The start that every report shares: the probe (with the basic channel
// inactive, one load and a branch), then the detailed channel's test (one
// more). False while the detailed channel is inactive: nothing is sampled,
// stored or written.
bool probeThenDetailedActive(int level, const char* className, const char* functionName,
                             ZEMAPCSTrackerMark mark, const char* information) {
  if (zema::channelActive(BasicTracePCS)) {
    ZemalinkPCSTracker::ProbePhysicalMemoryLimit(level, className, functionName, mark,
                                                 information);
  }
  return zema::channelActive(DetailedTracePCS);
}

// What a report works from once it has found the detailed channel active:
// the sanitised texts and one sample.
struct ReportStart {
  zema::CallerTexts texts;
  zema::MetricValues sample;
};

ReportStart startReport(const char* className, const char* functionName,
                        const char* information) {
  return ReportStart{zema::sanitiseCallerTexts(className, functionName, information),
                     zema::takeSample(zema::_ProcessHandle, TrackerAccess::startProcessTime())};
}

// Each report's work, out of line: the public operations are then a test of
// both channels and a jump, and an inactive call builds no stack frame.
#if defined(__GNUC__)
#define ZEMA_NOINLINE __attribute__((noinline))
#else
#define ZEMA_NOINLINE
#endif

bool bothChannelsInactive() {
  return !zema::channelActive(BasicTracePCS) && !zema::channelActive(DetailedTracePCS);
}

ZEMA_NOINLINE void absoluteReport(int level, const char* className, const char* functionName,
                                  ZEMAPCSTrackerMark mark, const char* information) {
  if (!probeThenDetailedActive(level, className, functionName, mark, information)) {
    return;
  }
  const ReportStart start = startReport(className, functionName, information);
  zema::_TopLast_ = start.sample;
  zema::buildAbsoluteTexts(start.sample);
  zema::writeRecords(level, zema::Mode::Abs, mark, start.texts);
}

ZEMA_NOINLINE void changeReport(int level, const char* className, const char* functionName,
                                ZEMAPCSTrackerMark mark, const char* information) {
  if (!probeThenDetailedActive(level, className, functionName, mark, information)) {
    return;
  }
  const ReportStart start = startReport(className, functionName, information);
  // Every change is taken against the baseline as it stood when the call began.
  const zema::MetricValues baseline = TrackerAccess::startSet();
  TrackerAccess::setStartSet(start.sample);
  zema::storeLastTimes(start.sample);
  zema::buildChangeTexts(start.sample, baseline);
  zema::writeRecords(level, zema::Mode::Chn, mark, start.texts);
}

ZEMA_NOINLINE void relativeReport(int level, const char* className, const char* functionName,
                                  ZEMAPCSTrackerMark mark, const char* information) {
  if (!probeThenDetailedActive(level, className, functionName, mark, information)) {
    return;
  }
  const ReportStart start = startReport(className, functionName, information);
  zema::buildChangeTexts(start.sample, TrackerAccess::referenceSet());
  zema::storeLastTimes(start.sample);
  zema::writeRecords(level, zema::Mode::Rel, mark, start.texts);
}

ZEMA_NOINLINE void referenceReport(int level, const char* className, const char* functionName,
                                   ZEMAPCSTrackerMark mark, const char* information) {
  if (!probeThenDetailedActive(level, className, functionName, mark, information)) {
    return;
  }
  const ReportStart start = startReport(className, functionName, information);
  std::uint32_t& index = TrackerAccess::referenceIndex();
  ++index;  // unsigned 32-bit: the largest value is followed by 0
  TrackerAccess::referenceIndexText().BuildFromNum("%u", index);
  zema::_TopLast_ = start.sample;
  TrackerAccess::setReferenceSet(start.sample);
  TrackerAccess::setStartSet(start.sample);
  zema::buildAbsoluteTexts(start.sample);
  zema::writeRecords(level, zema::Mode::Ref, mark, start.texts);
}

}  // namespace

void ZemalinkPCSTracker::PCSTop_AbsGen(int level, const char* className, const char* functionName,
                                       ZEMAPCSTrackerMark mark, const char* information) {
  if (!bothChannelsInactive()) {
    absoluteReport(level, className, functionName, mark, information);
  }
}

void ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(int level, const char* className,
                                                    const char* functionName,
                                                    ZEMAPCSTrackerMark mark,
                                                    const char* information) {
  if (!bothChannelsInactive()) {
    changeReport(level, className, functionName, mark, information);
  }
}

void ZemalinkPCSTracker::PCSTop_DeltaFromReference(int level, const char* className,
                                                   const char* functionName,
                                                   ZEMAPCSTrackerMark mark,
                                                   const char* information) {
  if (!bothChannelsInactive()) {
    relativeReport(level, className, functionName, mark, information);
  }
}

void ZemalinkPCSTracker::PCSTop_ResetReference(int level, const char* className,
                                               const char* functionName, ZEMAPCSTrackerMark mark,
                                               const char* information) {
  if (!bothChannelsInactive()) {
    referenceReport(level, className, functionName, mark, information);
  }
}
