// A host program on the real shared module for the trace facility's tests: it
// runs the steps given as arguments, in order, and reports on stderr.
//
//   emit:B|D:<level>:<text>   ZEMAPCS_TXT / ZEMAPCSDETAILED_TXT
//   put:B|D:<text>            TraPut at level 2 on the channel
//   putln:B|D:<text>          TraPutLN at level 2 on the channel
//   lines:B|D:<n>             n whole lines "line <i>", i from 0
//   chunks:B|D:<n>:<bytes>    n TraPut pieces of that size, piece k all of
//                             the letter 'a' + k % 26 (the line stays open)
//   threads:<n>:<lines>       n threads, each writing that many whole lines
//                             "t<t> n<i> " followed by 100 of the letter
//                             'a' + t at level 2, even threads through
//                             ZEMAPCS_TXT, odd ones through ZEMAPCSDETAILED_TXT
//   openthenwhole:<n>:<loops> n threads, started together, each looping
//                             ZEMAPCS_TXT(0, "A<t>_") then ZEMAPCS_TXT(2, "B<t>_")
//   threadput:B|D:<text>      a thread TraPut's the text and ends (the line open)
//   threadputln:B|D:<text>    a thread TraPutLN's the text and ends
//   biglines:B|D:<n>:<bytes>  n whole lines of that many 'x'
//   forkwhilewriting:<n>      leaves "PARENT-OPEN" open on D, and while a thread
//                             writes lines on B forks n children, each writing
//                             "child <i>" on B and exiting; then ends its line
//                             with "-END". stderr: "hung" for a child that did
//                             not end within 10 s
//   forkwhileblocked:line|report|probe|init
//                             a thread writes lines on B (or makes "Abs:"
//                             reports, or probes) until its write blocks
//                             (standard output a pipe nobody reads); with
//                             init, the pipe is filled first and the thread
//                             calls Init once. Then the process forks a
//                             child that exits at once. stderr: "forked".
//                             A fork that waits for the write never
//                             returns: after 5 s SIGALRM ends the process
//   exitwhilewriting          a thread writes on both channels until the
//                             process has exited
//   alarm:<seconds>           SIGALRM ends the process after that long
//   closestdout               closes descriptor 1
//   filesizelimit:<bytes>     sets RLIMIT_FSIZE (soft and hard) to that many bytes
//   active                    stderr: "basic=<0|1> detailed=<0|1>"
//   signals                   stderr: "SIGPIPE handler=<default|changed>
//                             blocked=<0|1> pending=<0|1>"
//   sizesignal                the same for SIGXFSZ: "SIGXFSZ handler=..."
//   secure                    stderr: "secure=<0|1>", the kernel's AT_SECURE
//   dropped                   stderr: "dropped basic=<n> detailed=<n>", the
//                             channels' GetDroppedLines
//   ready:<fd>                writes one byte to fd, then waits to be killed
//   done                      stderr: "done"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZEMACommon/ZEMACommon.h"
#include "support/BlockedWrite.h"
#include "support/DriverOutput.h"

namespace {

using zema::testing::report;

[[noreturn]] void fail(const std::string& why) { zema::testing::fail("trace_driver", why); }

std::vector<std::string> fields(std::string_view step, std::size_t count) {
  std::vector<std::string> result;
  while (result.size() + 1 < count) {
    const std::size_t colon = step.find(':');
    if (colon == std::string_view::npos) {
      fail("too few fields in a step");
    }
    result.emplace_back(step.substr(0, colon));
    step.remove_prefix(colon + 1);
  }
  result.emplace_back(step);  // the last field keeps its colons
  return result;
}

KORTrace& channel(const std::string& name) {
  if (name == "B") {
    return BasicTracePCS;
  }
  if (name == "D") {
    return DetailedTracePCS;
  }
  fail("no channel " + name);
}

std::string threadLine(int thread, int index) {
  return "t" + std::to_string(thread) + " n" + std::to_string(index) + " " +
         std::string(100, static_cast<char>('a' + thread));
}

// Waits up to `seconds` for the child to end; false if it did not.
bool childEnded(pid_t pid, int seconds) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    const int ready = ::poll(&ended, 1, seconds * 1000);
    ::close(handle);
    if (ready != 1) {
      return false;
    }
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid;
}

void forkWhileWriting(int children) {
  DetailedTracePCS.TraPut(2, "PARENT-OPEN");
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    for (int k = 0; !stop.load(); ++k) {
      BasicTracePCS.TraPutLN(2, ("writer " + std::to_string(k)).c_str());
    }
  });
  for (int i = 0; i < children; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      BasicTracePCS.TraPutLN(2, ("child " + std::to_string(i)).c_str());
      std::exit(0);  // unload runs: the child's channels write what they hold
    }
    if (child < 0 || !childEnded(child, 10)) {
      report("hung");
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
    }
  }
  stop.store(true);
  writer.join();
  DetailedTracePCS.TraPutLN(2, "-END");
}

void forkWhileBlocked(const std::string& writer) {
  ::alarm(5);
  if (writer == "init") {
    if (const char* failed = zema::testing::fillStandardOutput()) {
      fail(failed);
    }
  }
  std::atomic<pid_t> writerId{0};
  std::thread([&writerId, writer] {
    writerId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    const std::string line(1000, 'w');
    if (writer == "init") {
      ZemalinkPCSTracker::Init(2, "Writer", "Start", PCSMark_Neutral, line.c_str());
      return;
    }
    for (;;) {
      if (writer == "report") {
        ZemalinkPCSTracker::PCSTop_AbsGen(2, "Writer", "Loop", PCSMark_Neutral, line.c_str());
      } else if (writer == "probe") {
        ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "Writer", "Loop", PCSMark_Neutral,
                                                     line.c_str());
      } else {
        BasicTracePCS.TraPutLN(2, line.c_str());
      }
    }
  }).detach();
  while (writerId.load() == 0 || !zema::testing::insideWritev(writerId.load())) {
    std::this_thread::yield();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  if (child < 0 || ::waitpid(child, nullptr, 0) != child) {
    fail("fork");
  }
  report("forked");
}

// stderr: "<name> handler=<default|changed> blocked=<0|1> pending=<0|1>".
void reportSignal(int number, const std::string& name) {
  struct sigaction action {};
  sigaction(number, nullptr, &action);
  sigset_t blocked;
  sigset_t pending;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigpending(&pending);
  report(name + " handler=" + (action.sa_handler == SIG_DFL ? "default" : "changed") +
         " blocked=" + std::to_string(sigismember(&blocked, number)) +
         " pending=" + std::to_string(sigismember(&pending, number)));
}

// Each thread leaves a line open and ends it, again and again; with more
// threads than open-line slots, threads take each other's slots.
void openThenWhole(int threadCount, int loops) {
  std::atomic<int> waiting{threadCount};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, loops, &waiting] {
      const std::string open = "A" + std::to_string(t) + "_";
      const std::string whole = "B" + std::to_string(t) + "_";
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();  // all start together
      }
      for (int i = 0; i < loops; ++i) {
        ZEMAPCS_TXT(0, open.c_str());
        ZEMAPCS_TXT(2, whole.c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

void runStep(const std::string& step) {
  const std::string verb = step.substr(0, step.find(':'));
  if (verb == "emit") {
    const auto f = fields(step, 4);
    (f[1] == "B" ? ZEMAPCS_TXT : ZEMAPCSDETAILED_TXT)(std::stoi(f[2]), f[3].c_str());
  } else if (verb == "put") {
    const auto f = fields(step, 3);
    channel(f[1]).TraPut(2, f[2].c_str());
  } else if (verb == "putln") {
    const auto f = fields(step, 3);
    channel(f[1]).TraPutLN(2, f[2].c_str());
  } else if (verb == "lines") {
    const auto f = fields(step, 3);
    KORTrace& to = channel(f[1]);
    for (int i = 0, n = std::stoi(f[2]); i < n; ++i) {
      to.TraPutLN(2, ("line " + std::to_string(i)).c_str());
    }
  } else if (verb == "chunks") {
    const auto f = fields(step, 4);
    KORTrace& to = channel(f[1]);
    const std::size_t bytes = std::stoul(f[3]);
    for (int k = 0, n = std::stoi(f[2]); k < n; ++k) {
      to.TraPut(2, std::string(bytes, static_cast<char>('a' + k % 26)).c_str());
    }
  } else if (verb == "threads") {
    const auto f = fields(step, 3);
    const int lines = std::stoi(f[2]);
    std::vector<std::thread> threads;
    for (int t = 0, n = std::stoi(f[1]); t < n; ++t) {
      threads.emplace_back([t, lines] {
        const auto emit = t % 2 == 0 ? ZEMAPCS_TXT : ZEMAPCSDETAILED_TXT;
        for (int i = 0; i < lines; ++i) {
          emit(2, threadLine(t, i).c_str());
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  } else if (verb == "openthenwhole") {
    const auto f = fields(step, 3);
    openThenWhole(std::stoi(f[1]), std::stoi(f[2]));
  } else if (verb == "threadput") {
    const auto f = fields(step, 3);
    KORTrace& to = channel(f[1]);
    const std::string text = f[2];
    std::thread([&to, text] { to.TraPut(2, text.c_str()); }).join();
  } else if (verb == "threadputln") {
    const auto f = fields(step, 3);
    KORTrace& to = channel(f[1]);
    const std::string text = f[2];
    std::thread([&to, text] { to.TraPutLN(2, text.c_str()); }).join();
  } else if (verb == "biglines") {
    const auto f = fields(step, 4);
    KORTrace& to = channel(f[1]);
    const std::string line(std::stoul(f[3]), 'x');
    for (int i = 0, n = std::stoi(f[2]); i < n; ++i) {
      to.TraPutLN(2, line.c_str());
    }
  } else if (verb == "forkwhilewriting") {
    forkWhileWriting(std::stoi(fields(step, 2)[1]));
  } else if (verb == "forkwhileblocked") {
    forkWhileBlocked(fields(step, 2)[1]);
  } else if (step == "exitwhilewriting") {
    static std::atomic<int> written{0};
    std::thread([] {
      for (;;) {
        ZEMAPCS_TXT(2, "late basic line");
        ZEMAPCSDETAILED_TXT(2, "late detailed line");
        written.fetch_add(1);
      }
    }).detach();
    while (written.load() < 100) {
      // until the thread is well under way; it goes on through the exit
    }
  } else if (verb == "alarm") {
    ::alarm(static_cast<unsigned>(std::stoul(fields(step, 2)[1])));
  } else if (step == "closestdout") {
    ::close(STDOUT_FILENO);
  } else if (step == "active") {
    report("basic=" + std::to_string(isBasicZEMAPCSTracesActive()) +
           " detailed=" + std::to_string(isDetailedZEMAPCSTracesActive()));
  } else if (verb == "filesizelimit") {
    const auto bytes = static_cast<rlim_t>(std::stoull(fields(step, 2)[1]));
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      fail("setrlimit");
    }
  } else if (step == "signals") {
    reportSignal(SIGPIPE, "SIGPIPE");
  } else if (step == "sizesignal") {
    reportSignal(SIGXFSZ, "SIGXFSZ");
  } else if (step == "secure") {
    report("secure=" + std::to_string(::getauxval(AT_SECURE) != 0 ? 1 : 0));
  } else if (step == "dropped") {
    report("dropped basic=" + std::to_string(BasicTracePCS.GetDroppedLines()) +
           " detailed=" + std::to_string(DetailedTracePCS.GetDroppedLines()));
  } else if (verb == "ready") {
    const auto f = fields(step, 2);
    const char byte = 'R';
    if (::write(std::stoi(f[1]), &byte, 1) != 1) {
      fail("cannot signal readiness");
    }
    for (;;) {
      ::pause();
    }
  } else if (step == "done") {
    report("done");
  } else {
    fail("unknown step " + step);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    runStep(argv[i]);
  }
  return 0;
}
