// The output targets: which output a channel's destination gets ("STDOUT",
// "STDERR", a file, or KORTRACE_OUTPUT's file for every channel), the
// registry that keeps them, and how long they live. One output's writes are
// the writer's affair (TraceWriter.h).
#pragma once

#include <string_view>

#include "ZEMACommon/base/UnloadGate.h"

namespace zema {

class TraceOutput;

// The output for a channel's destination: KORTRACE_OUTPUT's file when set and
// openable (one warning on stderr when it cannot be opened), else the
// destination itself. Outputs live until the module unloads, and longer when
// a write still uses one then. The first call builds the registry and
// registers its fork hook (the child forgets the parent threads' batches and
// queued lines).
TraceOutput& outputFor(std::string_view destination);

// Test seam for a fork while an output is being opened: called on a thread
// that opens a destination's new output, just before it opens and builds it
// (outside the registry's lock). Null when none is set.
void setOutputOpeningHook(void (*hook)());

// The outputs' unload gate: writes and outermost batches under way on any
// output are inside it; the registry's unload closes it and frees the
// outputs only once it is empty (within a bound). Constant-initialised and
// never destroyed, so a write that comes late, or that blocked through the
// process's exit, can always read it.
extern UnloadGate outputsGate;

}  // namespace zema
