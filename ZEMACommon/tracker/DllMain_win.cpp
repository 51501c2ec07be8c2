// The module's entry point on Windows.
//
// Module load and unload are the C++ objects of Module.cpp: the C runtime's
// DLL entry (mingw-w64's DllMainCRTStartup, as the MSVC runtime's) runs the
// constructors of every static object, in the order Module.cpp defines them,
// before it calls DllMain with DLL_PROCESS_ATTACH, and runs their destructors,
// in reverse order, after DllMain has returned from DLL_PROCESS_DETACH. So
// when DllMain runs, the load steps are done, and at detach the unload steps
// are still to come. Verified for mingw-w64 under Wine: a constructor, DllMain
// and a destructor that log report attach after construction and destruction
// after detach, and tests/windows checks that FreeLibrary flushes a line that
// was left open (the channels' destructors run at unload).
//
// What is left for DllMain is the one per-process step: the module keeps no
// per-thread state, so it asks not to be told of threads starting and ending.
#include "ZEMACommon/base/WindowsInclude.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
