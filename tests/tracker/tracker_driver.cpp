// A host program on the real shared module for the tracker's tests: it runs
// the steps given as arguments, in order, and reports on stderr. The
// channels write to standard output.
//
//   activate:basic|detailed|both|none   switches the channels
//   init | abs | chn | rel | ref        the tracker operations, level 2,
//                                       class "Driver", function "main",
//                                       mark 1, information "step"
//   probe                               the probe; stderr: "probe=<0|1>"
//   teardown                            destroys an object of a derived class
//   setenv:<NAME>=<VALUE>               sets a variable in this process
//   reserve-page-load:<percent>         reserves (without touching) enough
//                                       private memory that the system's
//                                       committed memory reaches about that
//                                       share of its limit; stderr:
//                                       "reserved=<MB>" or "reserve=skipped";
//                                       the reservation lasts until exit
//   marker                              stderr: "marker=<result>"
//   usedescriptors                      opens /dev/null until no descriptor
//                                       is left (RLIMIT_NOFILE)
//   freedescriptors                     closes what usedescriptors opened
//   killself                            ends the process with SIGKILL: no
//                                       unload, no flush of anything
#include <sys/file.h>
#include <sys/mman.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ZEMACommon/ZEMACommon.h"
#include "support/DriverOutput.h"

namespace {

using zema::testing::report;

[[noreturn]] void fail(const std::string& why) { zema::testing::fail("tracker_driver", why); }

struct TrackerObject : ZemalinkPCSTracker {};

// A "Key: <n> kB" figure of /proc/meminfo, in bytes; 0 when missing.
std::uint64_t meminfoBytes(const char* key) {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) {
    return 0;
  }
  char line[256];
  std::uint64_t value = 0;
  const std::size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
      value = std::strtoull(line + keyLength + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(file);
  return value;
}

int overcommitMode() {
  std::FILE* file = std::fopen("/proc/sys/vm/overcommit_memory", "r");
  int mode = -1;
  if (file != nullptr) {
    if (std::fscanf(file, "%d", &mode) != 1) {
      mode = -1;
    }
    std::fclose(file);
  }
  return mode;
}

// Committed memory counts private writable mappings when they are made, not
// when they are touched; in the heuristic and the always-overcommit modes the
// limit is not enforced, so a reservation takes nothing from other programs.
// Drivers that run at the same time take turns: each holds the lock from its
// reservation to its exit, so that their reservations do not add up.
void reservePageLoad(int percent) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string lockPath = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                               "/zema-tracker-driver-reserve.lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) {
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  const int mode = overcommitMode();
  const std::uint64_t limit = meminfoBytes("MemTotal") + meminfoBytes("SwapTotal");
  const std::uint64_t committed = meminfoBytes("Committed_AS");
  const std::uint64_t target = limit / 100 * static_cast<std::uint64_t>(percent);
  if ((mode != 0 && mode != 1) || limit == 0 || committed >= target) {
    report("reserve=skipped");
    return;
  }
  const std::uint64_t bytes = target - committed;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    report("reserve=skipped");
    return;
  }
  report("reserved=" + std::to_string(bytes >> 20));  // released at exit
}

void activate(const std::string& which) {
  const bool basic = which == "basic" || which == "both";
  const bool detailed = which == "detailed" || which == "both";
  if (!basic && !detailed && which != "none") {
    fail("activate: " + which);
  }
  BasicTracePCS.SetActive(basic);
  DetailedTracePCS.SetActive(detailed);
}

// The descriptors usedescriptors took.
std::vector<int> takenDescriptors;

void useAllDescriptors() {
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != EMFILE) fail("usedescriptors: " + std::string(std::strerror(errno)));
      return;
    }
    takenDescriptors.push_back(fd);
  }
}

void runStep(const std::string& step) {
  const std::size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (verb == "activate") {
    activate(argument);
  } else if (verb == "init") {
    ZemalinkPCSTracker::Init(2, "Driver", "main", PCSMark_In, "step");
  } else if (verb == "abs") {
    ZemalinkPCSTracker::PCSTop_AbsGen(2, "Driver", "main", PCSMark_In, "step");
  } else if (verb == "chn") {
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Driver", "main", PCSMark_In, "step");
  } else if (verb == "rel") {
    ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Driver", "main", PCSMark_In, "step");
  } else if (verb == "ref") {
    ZemalinkPCSTracker::PCSTop_ResetReference(2, "Driver", "main", PCSMark_In, "step");
  } else if (verb == "probe") {
    const unsigned char result =
        ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "Driver", "main", PCSMark_In, "step");
    report("probe=" + std::to_string(result));
  } else if (verb == "teardown") {
    const TrackerObject tracker;
    (void)tracker;
  } else if (verb == "setenv") {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      fail("setenv: " + argument);
    }
    ::setenv(argument.substr(0, equals).c_str(), argument.substr(equals + 1).c_str(), 1);
  } else if (verb == "reserve-page-load") {
    reservePageLoad(std::atoi(argument.c_str()));
  } else if (verb == "usedescriptors") {
    takenDescriptors.reserve(1 << 20);
    useAllDescriptors();
  } else if (verb == "freedescriptors") {
    for (const int fd : takenDescriptors) ::close(fd);
    takenDescriptors.clear();
  } else if (verb == "killself") {
    ::kill(::getpid(), SIGKILL);
  } else if (verb == "marker") {
    report("marker=" + std::to_string(VARNOLD_PLX2_INTERNAL_ZEMACommon()));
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
