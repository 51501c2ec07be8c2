/*
 * Defines one function with C linkage that returns constant 1.
 */
#include "ZEMACommon/ZEMACommon.h"

extern "C" int VARNOLD_PLX2_INTERNAL_ZEMACommon() { return 1; }
