// The benchmarks write a real trace: when KORTRACE_OUTPUT names none, the
// program starts again with one of its own, since the channels read their
// destination at load.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zema_bench {

// Runs this program again with KORTRACE_OUTPUT set to <stem>-<pid>.trace in
// TMPDIR (or /tmp) and the channels left to their default activation.
// Returns (1, the exit status) only when the new start failed.
inline int restartWithOwnTraceOutput(char** argv, const char* stem) {
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/" + stem + "-" + std::to_string(::getpid()) + ".trace";
  ::setenv("KORTRACE_OUTPUT", path.c_str(), 1);
  ::unsetenv("KORTRACE_ACTIVE");
  ::execv("/proc/self/exe", argv);
  std::perror("execv");
  return 1;
}

}  // namespace zema_bench
