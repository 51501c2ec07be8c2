/*
 * Runs a program as a child process and collects its wait status and output. startDriver opens two
 * unlinked temporary files, has startChild fork and exec with them as descriptors 1 and 2, and
 * hands the pid and both files on in a StartedDriver. finishDriver waits, kills the child on a
 * timeout, reaps it, and then reads and closes the files, so it is to be called once for each
 * StartedDriver. As files and not pipes take the output, a child that writes a lot does not block
 * for want of a reader.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zema::testing {

pid_t startChild(const ChildStart& start) {
  // The strings and pointer arrays are built before fork, because allocating in the child could
  // deadlock on a heap lock another thread held. Each store is complete before data() is taken: a
  // later push_back could move the strings and leave the pointers dangling.
  std::vector<std::string> argStore{start.program};
  argStore.insert(argStore.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> envStore;
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (start.environment.count(passed) != 0) {
      continue;  // the test's own setting
    }
    if (const char* value = std::getenv(passed)) {
      envStore.push_back(std::string(passed) + "=" + value);
    }
  }
  for (const auto& [name, value] : start.environment) {
    envStore.push_back(name + "=" + value);
  }
  std::vector<char*> argv;
  for (std::string& arg : argStore) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : envStore) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. A disposition of
    // SIG_IGN or a blocked SIGPIPE would survive exec: start from the
    // defaults.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 leaves close-on-exec off on the copy, so 1 and 2 survive exec although anonymousFile
    // opens its files with O_CLOEXEC. Exit codes tell the stages apart: 126 for descriptors, 125
    // for user or group, 127 for a failed exec.
    if (::dup2(start.stdoutFd, STDOUT_FILENO) < 0 || ::dup2(start.stderrFd, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    if (start.extraFd >= 0) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so here the flag
      // is cleared directly.
      if (start.extraFd == start.extraFdNumber) {
        ::fcntl(start.extraFd, F_SETFD, 0);
      } else if (::dup2(start.extraFd, start.extraFdNumber) < 0) {
        ::_exit(126);
      }
    }
    // The group goes first: once the user is no longer root, setgroups and setresgid would be
    // refused.
    if (start.groupId != static_cast<gid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 ||
         ::setresgid(start.groupId, start.groupId, start.groupId) != 0)) {
      ::_exit(125);
    }
    if (start.userId != static_cast<uid_t>(-1) &&
        ::setresuid(start.userId, start.userId, start.userId) != 0) {
      ::_exit(125);
    }
    ::execve(start.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

namespace {

// A temporary file for a child's output, already unlinked: the descriptor is
// all that is left of it.
int anonymousFile() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkostemp writes the chosen name over the X's in path, which
  // is why unlink can use it.
  std::string path = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zema-run-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::unlink(path.c_str());
  }
  return fd;
}

// The child wrote through the same open file description, so the offset stands at the end of its
// output until lseek rewinds it.
std::string contentOf(int fd) {
  std::string text;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Waits until the child has ended or the time is up (pidfd and poll); true
// when it ended. Without pidfds (kernels before 5.3) it just waits.
bool endsWithin(pid_t pid, int timeoutMs) {
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) {
    return true;
  }
  pollfd ready{static_cast<int>(pidfd), POLLIN, 0};
  int polled = 0;
  while ((polled = ::poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  ::close(static_cast<int>(pidfd));
  // The pidfd turns readable when the child ends, but the child is not reaped here; waitForChild
  // does that. Zero (time up) and a poll error both return false, and finishDriver then kills.
  return polled > 0;
}

}  // namespace

bool DriverRun::exitedCleanly() const {
  // timedOut has to be checked too: a run that never started keeps status 0, which alone would
  // read as a clean exit.
  return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

StartedDriver startDriver(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
  StartedDriver started;
  started.outFd = anonymousFile();
  started.errFd = anonymousFile();
  if (started.outFd < 0 || started.errFd < 0) {
    // pid is still -1 here, and one file may be open; finishDriver closes it.
    return started;
  }
  ChildStart start;
  start.program = program;
  start.arguments = arguments;
  start.environment = environment;
  start.stdoutFd = started.outFd;
  start.stderrFd = started.errFd;
  started.pid = startChild(start);
  return started;
}

DriverRun finishDriver(const StartedDriver& started, int timeoutMs) {
  DriverRun run;
  // This also keeps -1 away from kill, where it would address every process the caller may signal.
  if (started.pid <= 0) {
    run.timedOut = true;
    run.err = "not started";
  } else {
    if (!endsWithin(started.pid, timeoutMs)) {
      run.timedOut = true;
      ::kill(started.pid, SIGKILL);
    }
    // Needed after SIGKILL as well: it reaps the child and ensures that its writing is over before
    // the files are read.
    run.status = waitForChild(started.pid);
  }
  for (const int fd : {started.outFd, started.errFd}) {
    if (fd >= 0) {
      (fd == started.outFd ? run.out : run.err) = contentOf(fd);
      ::close(fd);
    }
  }
  return run;
}

DriverRun runDriver(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, int timeoutMs) {
  return finishDriver(startDriver(program, arguments, environment), timeoutMs);
}

std::string readWholeFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// For example, "a\n\nb" gives "a", "" and "b<no newline>", "a\n" gives just "a", and empty text
// gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start) + "<no newline>");
  }
  return lines;
}

}  // namespace zema::testing
