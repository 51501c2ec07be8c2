// The memory-limit probe: a status of the process and the machine on the
// basic channel, and a warning when the memory load or the page load reaches
// the user's limit.
#include <limits>

#include "ZEMACommon/base/CodeLayout.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/os/StatusApi.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/LockedOperations.h"
#include "ZEMACommon/tracker/ModuleLock.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/OutOfLine.h"
#include "ZEMACommon/tracker/ProbeLines.h"
#include "ZEMACommon/tracker/RecordLayout.h"
#include "ZEMACommon/tracker/TrackerState.h"

namespace zema {
namespace {

// The probe's lines are written whole: the channel was tested at its start.
// In its pieces: the channel copies them once, into the call's batch.
void writeBasic(int level, const ProbeLine& line) {
  emitFramedWhole(BasicTracePCS, kBasicPrefix, level, line.text());
}

}  // namespace

static_assert(text::patternFigureCount(text::kProbeTimesPattern) <= kMaxProbeFigures &&
              text::patternFigureCount(text::kProbeMemoryPattern) <= kMaxProbeFigures &&
              text::patternFigureCount(text::kProbeMemoryWarningPattern) <= kMaxProbeFigures &&
              text::patternFigureCount(text::kProbePageWarningPattern) <= kMaxProbeFigures);

// Page load in whole percent, truncated; 0 when the commit limit is below 1 MB
// (no defined percentage, and no warning). A percentage beyond the 64-bit
// range (paged used wrapped, from a status whose available exceeds its total)
// is held at the largest value rather than converted out of range.
std::uint64_t pageLoadPercent(std::uint64_t pagedUsedMegabytes, std::uint64_t totalMegabytes) {
  if (totalMegabytes == 0) {
    return 0;
  }
  const double percent =
      static_cast<double>(pagedUsedMegabytes) * 100.0 / static_cast<double>(totalMegabytes);
  constexpr double kBeyondRange = 18446744073709551616.0;  // 2^64
  if (percent >= kBeyondRange) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(percent);
}

unsigned char writeProbeLines(int level, ZEMAPCSTrackerMark mark, const CallerTexts& texts,
                              const RawSample& raw) {
  const std::string_view markField = markText(mark);
  const std::uint64_t elapsedSeconds =
      raw.Times.SystemTime / kFileTimeUnitsPerSecond - TrackerAccess::startProcessTime();
  const std::uint64_t kernelSeconds = raw.Times.KernelTime / kFileTimeUnitsPerSecond;
  const std::uint64_t userSeconds = raw.Times.UserTime / kFileTimeUnitsPerSecond;

  writeBasic(level, ProbeLine(false, markField, texts, text::kProbeTimesPattern,
                              {elapsedSeconds, kernelSeconds, userSeconds}));

  const PROCESS_MEMORY_COUNTERS_EX& counters = raw.Memory;
  const MEMORYSTATUSEX& status = raw.Status;
  const std::uint64_t workingSetMegabytes = static_cast<std::uint64_t>(counters.WorkingSetSize) >> 20;
  const std::uint64_t load = status.dwMemoryLoad;
  const std::uint64_t physicalUsedMegabytes = (status.ullTotalPhys >> 20) - (status.ullAvailPhys >> 20);
  const std::uint64_t pageTotalMegabytes = status.ullTotalPageFile >> 20;
  const std::uint64_t pagedUsedMegabytes = pageTotalMegabytes - (status.ullAvailPageFile >> 20);

  writeBasic(2, ProbeLine(true, markField, texts, text::kProbeMemoryPattern,
                          {load, workingSetMegabytes, physicalUsedMegabytes, pagedUsedMegabytes}));

  const std::uint64_t pageLoad = pageLoadPercent(pagedUsedMegabytes, pageTotalMegabytes);
  const double threshold = _UserLoadLimit * 0.999;
  unsigned char warned = 0;
  if (static_cast<double>(load) >= threshold) {
    writeBasic(2, ProbeLine(true, markField, texts, text::kProbeMemoryWarningPattern,
                            {workingSetMegabytes, load}));
    warned = 1;
  }
  if (static_cast<double>(pageLoad) >= threshold) {
    writeBasic(2, ProbeLine(true, markField, texts, text::kProbePageWarningPattern,
                            {pagedUsedMegabytes, pageLoad}));
    warned = 1;
  }
  return warned;
}

unsigned char runProbeLocked(int level, const char* className, const char* functionName,
                             ZEMAPCSTrackerMark mark, const char* information) {
  if (!channelActive(BasicTracePCS)) {
    return 0;
  }
  const CallerTexts texts = sanitiseCallerTexts(className, functionName, information);
  const RawSample raw = queryProbeSources(statusApi().GetCurrentProcess());
  finishBeforeWhatTheProbesSampleBuilt();
  return writeProbeLines(level, mark, texts, raw);
}

namespace {

// The probe on an active basic channel, out of line (OutOfLine.h).
ZEMA_NOINLINE unsigned char runProbe(int level, const char* className, const char* functionName,
                                     ZEMAPCSTrackerMark mark, const char* information) {
  const TrackerCall call;
  return call.mayRun() ? runProbeLocked(level, className, functionName, mark, information) : 0;
}

}  // namespace

}  // namespace zema

ZEMA_ENTRY_ALIGNED unsigned char ZemalinkPCSTracker::ProbePhysicalMemoryLimit(int level, const char* className,
                                                           const char* functionName,
                                                           ZEMAPCSTrackerMark mark,
                                                           const char* information) {
  if (ZEMA_UNLIKELY(!zema::channelActive(BasicTracePCS))) {
    return 0;
  }
  return zema::runProbe(level, className, functionName, mark, information);
}
