// The host trace facility behind KORTrace, one header per part:
// - TraceActivation.h: switching channels on (KORTRACE_ACTIVE when a channel
//   is built; at run time, KORTrace::SetActive);
// - TraceOutputs.h: the output targets (which output a destination gets,
//   KORTRACE_OUTPUT, how long outputs live: the outputs' unload gate);
// - TraceWriter.h: the writer (one output's writes, whole lines in one
//   system call, and the batches of a thread's lines);
// - OpenLines.h: the lines that TraPut leaves open, per channel and thread;
// - TraceSink.h: the capture seam for tests.
// KORTrace.cpp joins them into a channel.
#pragma once

#include "ZEMACommon/host/OpenLines.h"
#include "ZEMACommon/host/TraceActivation.h"
#include "ZEMACommon/host/TraceOutputs.h"
#include "ZEMACommon/host/TraceSink.h"
#include "ZEMACommon/host/TraceWriter.h"
