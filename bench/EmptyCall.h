// A function that does nothing, called the way a host calls the tracker:
// through the PLT into a shared library, with the same arguments.
#pragma once

#include "ZEMACommon/ZEMACommon.h"

__attribute__((visibility("default"))) void zemaBenchEmptyCall(int level, const char* className,
                                                               const char* functionName,
                                                               ZEMAPCSTrackerMark mark,
                                                               const char* information);
