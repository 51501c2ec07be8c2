// A host program with threads, on the real shared module, for the tests of
// fork and exit while other threads report. Both channels are switched on;
// output goes to standard output, what the driver says to standard error.
//
//   fork-while-reporting <children>
//       eight threads report and two convert local times (as host threads do)
//       while the main thread forks the children one after another; each
//       child writes a stamped line and a report of its own, then ends. A
//       child that has not ended within 5 s is killed, no more are forked:
//       stderr "hung=1", exit status 3.
//   exit-while-reporting
//       one thread reports without end; the main thread returns from main
//       once that thread has made a few reports, so the module unloads
//       while it is still reporting.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ZEMACommon/ZEMACommon.h"
#include "support/DriverOutput.h"

namespace {

using zema::testing::report;

[[noreturn]] void fail(const std::string& why) { zema::testing::fail("threads_driver", why); }

constexpr int kChildTimeoutMs = 5000;

// True when the child ended within the time; it is killed otherwise.
bool childEnds(pid_t pid) {
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  bool ended = true;
  if (pidfd >= 0) {
    pollfd ready{static_cast<int>(pidfd), POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&ready, 1, kChildTimeoutMs)) < 0 && errno == EINTR) {
    }
    ::close(static_cast<int>(pidfd));
    ended = polled > 0;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void forkWhileReporting(int children) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Eight threads report, so that a queue of reports is always waiting for
  // the tracker lock when fork() comes; two convert local times, as host
  // threads do, and so hold the C library's zone lock most of the time.
  constexpr int kReporters = 8;
  for (int t = 0; t < kReporters + 2; ++t) {
    threads.emplace_back([t, &stop] {
      const std::string information = "p" + std::to_string(t);
      while (!stop.load()) {
        if (t < kReporters) {
          ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Parent", "Step", PCSMark_In,
                                                         information.c_str());
          continue;
        }
        const std::time_t now = std::time(nullptr);
        std::tm fields{};
        localtime_r(&now, &fields);
      }
    });
  }
  bool hung = false;
  for (int child = 0; child < children && !hung; ++child) {
    const std::string information = "c" + std::to_string(child);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ZEMAPCS_TXT(2, KORUnicodeString(("Child line " + information).c_str()));
      ZemalinkPCSTracker::PCSTop_AbsGen(2, "Child", "Step", PCSMark_Neutral, information.c_str());
      ::_exit(0);
    }
    hung = pid < 0 || !childEnds(pid);
  }
  stop.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (hung) {
    report("hung=1");
    std::exit(3);
  }
}

// Never joined: it reports until the process ends.
void exitWhileReporting() {
  static std::atomic<int> reports{0};
  std::thread([] {
    for (;;) {
      ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Late", "Step", PCSMark_In, "late");
      reports.fetch_add(1);
    }
  }).detach();
  while (reports.load() < 3) {
    std::this_thread::yield();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fail("no scenario");
  }
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  ZemalinkPCSTracker::Init(2, "Driver", "main", PCSMark_Neutral, "start");
  const std::string scenario = argv[1];
  if (scenario == "fork-while-reporting" && argc == 3) {
    forkWhileReporting(std::atoi(argv[2]));
  } else if (scenario == "exit-while-reporting") {
    exitWhileReporting();
  } else {
    fail("unknown scenario " + scenario);
  }
  return 0;
}
