#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zema::testing {

pid_t startChild(const ChildStart& start) {
  std::vector<std::string> argStore{start.program};
  argStore.insert(argStore.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> envStore;
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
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
    if (::dup2(start.stdoutFd, STDOUT_FILENO) < 0 || ::dup2(start.stderrFd, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    if (start.extraFd >= 0) {
      if (start.extraFd == start.extraFdNumber) {
        ::fcntl(start.extraFd, F_SETFD, 0);
      } else if (::dup2(start.extraFd, start.extraFdNumber) < 0) {
        ::_exit(126);
      }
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

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
