// The library's one include of windows.h, Windows only: without the rarely
// used parts of the API (WIN32_LEAN_AND_MEAN) and without its min and max
// macros, which would break std::min, std::max and numeric_limits<>::max().
// Every file that needs the Windows API includes this instead of windows.h.
#pragma once

#if !defined(_WIN32)
#error "base/WindowsInclude.h is for the Windows build only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
