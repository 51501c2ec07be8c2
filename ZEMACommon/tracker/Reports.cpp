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

// The probe, which every report runs first; with the basic channel inactive
// this is one load and a branch.
void probeFirst(int level, const char* className, const char* functionName,
                ZEMAPCSTrackerMark mark, const char* information) {
  if (zema::channelActive(BasicTracePCS)) {
    ZemalinkPCSTracker::ProbePhysicalMemoryLimit(level, className, functionName, mark,
                                                 information);
  }
}

zema::MetricValues sampleNow() {
  return zema::takeSample(zema::_ProcessHandle, TrackerAccess::startProcessTime());
}

}  // namespace

void ZemalinkPCSTracker::PCSTop_AbsGen(int level, const char* className, const char* functionName,
                                       ZEMAPCSTrackerMark mark, const char* information) {
  probeFirst(level, className, functionName, mark, information);
  if (!zema::channelActive(DetailedTracePCS)) {
    return;
  }
  const zema::CallerTexts texts = zema::sanitiseCallerTexts(className, functionName, information);
  const zema::MetricValues sample = sampleNow();
  zema::_TopLast_ = sample;
  zema::buildAbsoluteTexts(sample);
  zema::writeRecords(level, zema::Mode::Abs, mark, texts);
}

void ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(int level, const char* className,
                                                    const char* functionName,
                                                    ZEMAPCSTrackerMark mark,
                                                    const char* information) {
  probeFirst(level, className, functionName, mark, information);
  if (!zema::channelActive(DetailedTracePCS)) {
    return;
  }
  const zema::CallerTexts texts = zema::sanitiseCallerTexts(className, functionName, information);
  const zema::MetricValues sample = sampleNow();
  const zema::MetricValues baseline = TrackerAccess::startSet();
  TrackerAccess::setStartSet(sample);
  zema::storeLastTimes(sample);
  zema::buildChangeTexts(sample, baseline);
  zema::writeRecords(level, zema::Mode::Chn, mark, texts);
}

void ZemalinkPCSTracker::PCSTop_DeltaFromReference(int level, const char* className,
                                                   const char* functionName,
                                                   ZEMAPCSTrackerMark mark,
                                                   const char* information) {
  probeFirst(level, className, functionName, mark, information);
  if (!zema::channelActive(DetailedTracePCS)) {
    return;
  }
  const zema::CallerTexts texts = zema::sanitiseCallerTexts(className, functionName, information);
  const zema::MetricValues sample = sampleNow();
  zema::buildChangeTexts(sample, TrackerAccess::referenceSet());
  zema::storeLastTimes(sample);
  zema::writeRecords(level, zema::Mode::Rel, mark, texts);
}

void ZemalinkPCSTracker::PCSTop_ResetReference(int level, const char* className,
                                               const char* functionName, ZEMAPCSTrackerMark mark,
                                               const char* information) {
  probeFirst(level, className, functionName, mark, information);
  if (!zema::channelActive(DetailedTracePCS)) {
    return;
  }
  const zema::CallerTexts texts = zema::sanitiseCallerTexts(className, functionName, information);
  ++_ReferenceIndex;  // unsigned 32-bit: the largest value is followed by 0
  _CUS_ReferenceIndex.BuildFromNum("%u", _ReferenceIndex);
  const zema::MetricValues sample = sampleNow();
  zema::_TopLast_ = sample;
  TrackerAccess::setReferenceSet(sample);
  TrackerAccess::setStartSet(sample);
  zema::buildAbsoluteTexts(sample);
  zema::writeRecords(level, zema::Mode::Ref, mark, texts);
}
