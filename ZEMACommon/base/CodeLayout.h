// Where the compiler places a function's code, and which way a branch is
// laid out.
//
// ZEMA_ENTRY_ALIGNED starts a function at a 64-byte boundary (a cache line,
// two of the processor's 32-byte fetch blocks). The public operations are
// a few instructions when their channels are off: aligned, each of them runs
// from the first fetch block of its own line, so that one operation does
// not cost more than another with the same instructions only because its
// code happens to straddle a boundary.
//
// ZEMA_UNLIKELY(condition) lays the branch out for the condition being
// false: the code that runs when it is false follows the test directly.
#pragma once

#if defined(__GNUC__)
#define ZEMA_ENTRY_ALIGNED __attribute__((aligned(64)))
#define ZEMA_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
// MSVC has no per-function alignment; its linker aligns functions to 16 bytes.
#define ZEMA_ENTRY_ALIGNED
#define ZEMA_UNLIKELY(condition) (condition)
#endif
