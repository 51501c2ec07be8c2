// A host that loads ZEMACommon.dll at run time, as a plug-in host does, and
// unloads it again: the module's load steps run on LoadLibrary, its unload
// steps (the channels' destructors, which write the line still open) on
// FreeLibrary, and the marker is found by its undecorated name.
//
// The program does not link the library: everything is looked up in the
// loaded module by its exported name.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// KORTrace::TraPut and KORTrace::TraPutLN: on x64 a member function takes its
// object as the first argument.
using TraceWrite = int (*)(void* channel, int level, const char* text);
using Marker = int (*)();

constexpr const char* kTraceFile = "unload-host-trace.txt";

std::string traceFileText() {
  std::ifstream file(kTraceFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

template <typename Function>
Function lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(UnloadHost, LoadRunsTheLoadStepsAndFreeLibraryTheUnloadSteps) {
  DeleteFileA(kTraceFile);
  ASSERT_TRUE(SetEnvironmentVariableA("KORTRACE_ACTIVE", "ZEMAPCS"));
  ASSERT_TRUE(SetEnvironmentVariableA("KORTRACE_OUTPUT", kTraceFile));
  ASSERT_EQ(GetModuleHandleA("ZEMACommon.dll"), nullptr);

  HMODULE module = LoadLibraryA("ZEMACommon.dll");  // the copy next to this program
  ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();

  const auto marker = lookUp<Marker>(module, "VARNOLD_PLX2_INTERNAL_ZEMACommon");
  ASSERT_NE(marker, nullptr) << "the marker is not exported undecorated";
  EXPECT_EQ(marker(), 1);

  void* basic = lookUp<void*>(module, "BasicTracePCS");
  const auto traPut = lookUp<TraceWrite>(module, "_ZN8KORTrace6TraPutEiPKc");
  const auto traPutLN = lookUp<TraceWrite>(module, "_ZN8KORTrace8TraPutLNEiPKc");
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(traPut, nullptr);
  ASSERT_NE(traPutLN, nullptr);

  // The channel was built at load, with the environment of that moment.
  EXPECT_EQ(traPutLN(basic, 2, "a whole line"), 0);
  EXPECT_EQ(traPut(basic, 1, "left open"), 0);
  const std::string beforeUnload = traceFileText();
  EXPECT_NE(beforeUnload.find("a whole line\n"), std::string::npos) << beforeUnload;
  EXPECT_EQ(beforeUnload.find("left open"), std::string::npos) << beforeUnload;

  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA("ZEMACommon.dll"), nullptr) << "the module stayed loaded";

  // Unload destroyed the channel, which wrote the line it still held.
  const std::string afterUnload = traceFileText();
  const std::size_t whole = afterUnload.find("a whole line\n");
  const std::size_t open = afterUnload.find("left open");
  ASSERT_NE(whole, std::string::npos) << afterUnload;
  ASSERT_NE(open, std::string::npos) << afterUnload;
  EXPECT_LT(whole, open);
  DeleteFileA(kTraceFile);
}

}  // namespace
