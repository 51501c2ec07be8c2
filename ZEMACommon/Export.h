// The one export macro of the library.
//
// Building the shared library: ZEMACOMMON_BUILDING (dllexport on Windows).
// Hosts: nothing to define (dllimport on Windows). Linking the static build:
// ZEMACOMMON_STATIC. Everything else in the library has hidden visibility.
#pragma once

#if defined(ZEMACOMMON_STATIC)
#define ZEMACOMMON_API
#elif defined(_WIN32)
#if defined(ZEMACOMMON_BUILDING)
#define ZEMACOMMON_API __declspec(dllexport)
#else
#define ZEMACOMMON_API __declspec(dllimport)
#endif
#else
#define ZEMACOMMON_API __attribute__((visibility("default")))
#endif
