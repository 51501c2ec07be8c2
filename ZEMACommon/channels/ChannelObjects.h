// The library's two channels as a host sees them: the channel objects, their
// activation tests and their emitters, exported. The public header includes
// this; Channels.cpp defines the tests and emitters, and the module's load
// (tracker/Module.cpp) defines the objects, in the order load needs.
#pragma once

#include "ZEMACommon/Export.h"
#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/KORUnicodeString.h"

// The two channels.
extern ZEMACOMMON_API KORTrace BasicTracePCS;
extern ZEMACOMMON_API KORTrace DetailedTracePCS;

// 1 when the channel is active, else 0.
ZEMACOMMON_API unsigned char isBasicZEMAPCSTracesActive();
ZEMACOMMON_API unsigned char isDetailedZEMAPCSTracesActive();

// Frame and write a line: optional clock stamp, "ZEMAPCS:" or
// "ZEMAPCSDETAILED:", then the text. Level above 1: a whole line at level 2;
// level 1 or below: the text at that level, the line left open.
ZEMACOMMON_API void ZEMAPCS_TXT(int level, KORUnicodeString text);
ZEMACOMMON_API void ZEMAPCSDETAILED_TXT(int level, KORUnicodeString text);
