// Starting a driver program in a child process with exactly the environment a
// test gives (plus the sanitizers' settings), for the tests of what happens
// when the library is loaded and unloaded. POSIX only.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zema::testing {

struct ChildStart {
  std::string program;
  std::vector<std::string> arguments;             // after the program's name
  // The child's whole environment, besides the sanitizers' settings of the
  // test's own process where it gives none of its own.
  std::map<std::string, std::string> environment;
  int stdoutFd = -1;                              // becomes the child's standard output
  int stderrFd = -1;                              // becomes its standard error
  int extraFd = -1;                               // when set, becomes descriptor extraFdNumber
  int extraFdNumber = 3;
  // When set (the test runs as root), the child takes this user and group,
  // real, effective and saved, and no supplementary groups, before exec.
  uid_t userId = static_cast<uid_t>(-1);
  gid_t groupId = static_cast<gid_t>(-1);
};

// Forks and execs; the child starts with SIGPIPE at its default and no signal
// blocked, as a host does. Returns the child's pid, or -1.
pid_t startChild(const ChildStart& start);

// Waits for the child; its wait status.
int waitForChild(pid_t pid);

// A driver's run: its wait status, what it wrote, and whether it had to be
// killed for taking longer than it was given.
struct DriverRun {
  int status = 0;
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
  bool exitedCleanly() const;
};

// Starts the program with the arguments under exactly the environment (see
// ChildStart), with its standard output and error captured, and waits for
// it; a child still running after `timeoutMs` is killed (SIGKILL) and the run
// marked timed out, so that a hang fails the test instead of the suite.
DriverRun runDriver(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, int timeoutMs);

// The same in two halves, for drivers that run side by side: startDriver
// starts one, finishDriver waits for it (as runDriver does) and collects.
struct StartedDriver {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};
StartedDriver startDriver(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment);
DriverRun finishDriver(const StartedDriver& started, int timeoutMs);

// A file's whole content, and its lines without their "\n" (a last line
// without one is marked "<no newline>").
std::string readWholeFile(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);

}  // namespace zema::testing
