// The bodies of the tracker operations that others call while they already
// hold the tracker lock (ModuleLock.h): Init takes its first reference point
// and every report runs the probe without taking the lock again.
#pragma once

#include "ZEMACommon/ZEMACommon.h"

namespace zema {

// ProbePhysicalMemoryLimit on an active basic channel.
unsigned char runProbeLocked(int level, const char* className, const char* functionName,
                             ZEMAPCSTrackerMark mark, const char* information);

// PCSTop_ResetReference.
void runResetReferenceLocked(int level, const char* className, const char* functionName,
                             ZEMAPCSTrackerMark mark, const char* information);

// When Init could not read the process start, reads it again; once known,
// the start time is set, and the elapsed times of the stored sets, which
// were taken from 0, are made to count from it too. A report calls it before
// it samples.
void learnStartTimeIfAwaited();

}  // namespace zema
