// ZEMA_NOINLINE keeps a function out of its callers. The public operations
// test their channels (or Init its flag) and then call the work out of line,
// so that an inactive call sets up no stack frame: the objects the work
// needs (the tracker lock's guard, texts, a sample) live in the callee.
#pragma once

#if defined(__GNUC__)
#define ZEMA_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define ZEMA_NOINLINE __declspec(noinline)
#else
#define ZEMA_NOINLINE
#endif
