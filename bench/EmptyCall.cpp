#include "bench/EmptyCall.h"

__attribute__((noinline)) void zemaBenchEmptyCall(int /*level*/, const char* /*className*/,
                                                  const char* /*functionName*/,
                                                  ZEMAPCSTrackerMark /*mark*/,
                                                  const char* /*information*/) {
  asm volatile("");  // NOLINT(hicpp-no-assembler): keeps the body from being folded away
}
