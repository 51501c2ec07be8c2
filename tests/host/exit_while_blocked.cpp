// A host whose thread is still writing a report when the process exits, the
// write blocked on a full pipe for longer than unload waits for it.
//
//   exit_while_blocked <library>
//
// Loads the module with dlopen (so that its objects are destroyed before the
// exit handler this program registers first), fills standard output (a
// blocking pipe), and starts a thread that makes one "Abs:" report, which
// blocks in its write. Then main returns. The exit handler runs after the
// module's objects are gone: it writes one byte to descriptor 3, which tells
// the test to drain the pipe, and waits up to 5 s for the thread's report to
// return, so that the rest of the blocked write runs while the process still
// lives. Exit 0 once it has; 1 when it has not. SIGALRM ends the process
// after 10 s whatever happens.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ZEMACommon/ZEMACommon.h"
#include "support/BlockedWrite.h"

namespace {

constexpr int kReachedExitFd = 3;
int reportReturned[2] = {-1, -1};  // the thread writes a byte when its report returns

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "exit_while_blocked: %s\n", why);
  std::_Exit(1);
}

void atExit() {
  const char byte = 'E';
  if (::write(kReachedExitFd, &byte, 1) != 1) {
    fail("cannot say that exit was reached");
  }
  pollfd returned{reportReturned[0], POLLIN, 0};
  if (::poll(&returned, 1, 5000) != 1) {
    fail("the report did not return");
  }
}

using Operation = decltype(&ZemalinkPCSTracker::PCSTop_AbsGen);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: exit_while_blocked <library>\n");
    return 2;
  }
  ::alarm(10);
  if (::pipe2(reportReturned, O_CLOEXEC) != 0 || std::atexit(&atExit) != 0) {
    fail("setting up");
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    fail(dlerror());
  }
  void* address = dlsym(module, "_ZN18ZemalinkPCSTracker13PCSTop_AbsGenEiPKcS1_18ZEMAPCSTrackerMarkS1_");
  if (address == nullptr) {
    fail("no PCSTop_AbsGen");
  }
  const auto absolute = reinterpret_cast<Operation>(address);  // NOLINT: what dlsym gives
  if (const char* failed = zema::testing::fillStandardOutput()) {
    fail(failed);
  }
  std::atomic<pid_t> writer{0};
  std::thread([&writer, absolute] {
    writer.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    absolute(2, "Writer", "Late", PCSMark_Neutral, "blocked through the exit");
    const char byte = 'R';
    if (::write(reportReturned[1], &byte, 1) != 1) {
      fail("cannot say that the report returned");
    }
  }).detach();
  while (writer.load() == 0 || !zema::testing::insideWritev(writer.load())) {
    std::this_thread::yield();
  }
  return 0;  // the module is left loaded: exit unloads it
}
