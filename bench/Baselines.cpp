/*
 * Works out which kernel files a sample reads on this machine and replays a report's system calls
 * in two loops. probeFiles and reportFiles build the path list that a SourcePlan can carry.
 * FloorLoop opens, reads and closes each path on every run, while LimitLoop opens them once in its
 * constructor and rereads the kept descriptors. What the calls return is mostly handed to
 * DoNotOptimize and not used further, so a run costs little beyond the calls.
 */
#include "bench/Baselines.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <utility>

namespace zema_bench {
namespace {

constexpr std::size_t kReadBytes = 8192;
// Version 1 cgroups report "no limit" as a huge number just below 2^63 instead of a word, so a
// limit from 2^62 up counts as none.
constexpr std::uint64_t kUnlimitedFrom = std::uint64_t{1} << 62;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A missing or empty file and the word "max" all become the largest value, which can never win the
// strict comparison for the smallest limit.
std::uint64_t number(const std::string& text) {
  if (text.empty() || text == "max") return UINT64_MAX;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The memory cgroup's files that a sample reads, found the simple way: the
// usual mount points below /sys/fs/cgroup, and each folder up to them.
std::vector<std::string> cgroupFiles() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  std::string v1;
  std::string v2;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // Version 2 has the line "0::/path", with no controllers. A version 1 line such as
    // "5:cpu,memory:/a" names them; the added commas make ",cpu,memory,", so that "memory" matches
    // only as a whole name.
    if (line.compare(0, first, "0") == 0 && controllers.empty()) v2 = path;
    if (("," + controllers + ",").find(",memory,") != std::string::npos) v1 = path;
  }
  // A machine may mount both versions: version 1 is taken only if its limit file exists for this
  // process, otherwise the version 2 path is used.
  const bool useV1 = !v1.empty() && exists("/sys/fs/cgroup/memory" + v1 + "/memory.limit_in_bytes");
  const std::string mount = useV1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup";
  const std::string limitName = useV1 ? "memory.limit_in_bytes" : "memory.max";
  const std::string usageName = useV1 ? "memory.usage_in_bytes" : "memory.current";
  // In the root group the path is "/", which leaves a slash at the end. It has to go, because the
  // walk below recognises the mount by the folder's length.
  std::string folder = mount + (useV1 ? v1 : v2);
  while (folder.size() > mount.size() && folder.back() == '/') folder.pop_back();
  if (!useV1 && v2.empty()) return {};
  // The v1 hierarchy's root, in the initial cgroup namespace, cannot be
  // limited and is not read.
  struct stat ns {};
  const bool skipMountFolder = useV1 && ::stat("/proc/self/ns/cgroup", &ns) == 0 &&
                               ns.st_ino == 0xEFFFFFFBu;
  std::vector<std::string> files;
  std::uint64_t smallest = UINT64_MAX;
  std::string binding;
  // Climbs one folder per turn: from /sys/fs/cgroup/a/b to /sys/fs/cgroup/a and then to the mount,
  // where it stops. Each limit file found is listed, even one that sets no limit.
  while (true) {
    const std::string limitFile = folder + "/" + limitName;
    if (exists(limitFile) && !(skipMountFolder && folder.size() == mount.size())) {
      files.push_back(limitFile);
      const std::uint64_t limit = number(firstLine(limitFile));
      // Being strict, this keeps the deepest folder when two limits are equal.
      if (limit < smallest) {
        smallest = limit;
        binding = folder;
      }
    }
    if (folder.size() <= mount.size()) break;
    folder.erase(folder.rfind('/'));
  }
  if (smallest < kUnlimitedFrom) {
    files.push_back(binding + "/" + usageName);
    files.push_back(binding + "/memory.stat");
  }
  return files;
}

// Makes one read call, repeated only when a signal interrupted it, so at most kReadBytes are
// taken.
void readWhole(int fd, char* buffer) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, kReadBytes);
  } while (n < 0 && errno == EINTR);
  benchmark::DoNotOptimize(n);
}

// The calls move the directory's position to its end, so each listing needs a freshly opened
// descriptor. Both the end (0) and an error (negative) stop the loop.
void countEntries(int fd, char* buffer) {
  long n;
  while ((n = ::syscall(SYS_getdents64, fd, buffer, kReadBytes)) > 0) {
    benchmark::DoNotOptimize(n);
  }
}

void processFigures() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  rlimit addressSpace{};
  ::getrlimit(RLIMIT_AS, &addressSpace);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  benchmark::DoNotOptimize(usage);
  benchmark::DoNotOptimize(addressSpace);
  benchmark::DoNotOptimize(now);
}

void writeLines(int fd, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  }
}

// The files whose content cannot tell the kernel's from a host's: the
// library checks their identity before each read.
bool holdsABareNumber(const std::string& path) {
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  return path == "/proc/sys/vm/overcommit_memory" || path.rfind("/sys/fs/cgroup/", 0) == 0;
}

}  // namespace

std::vector<std::string> probeFiles() {
  std::vector<std::string> files{"/proc/self/status", "/proc/meminfo",
                                 "/proc/sys/vm/overcommit_memory"};
  for (std::string& file : cgroupFiles()) files.push_back(std::move(file));
  return files;
}

std::vector<std::string> reportFiles() {
  std::vector<std::string> files = probeFiles();
  files.emplace_back("/proc/sys/fs/file-nr");
  files.emplace_back("/proc/loadavg");
  return files;
}

void FloorLoop::run() {
  char buffer[kReadBytes];
  for (const std::string& path : plan_.files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    readWhole(fd, buffer);
    ::close(fd);
  }
  if (plan_.countProcesses) {
    // getdents64 fills the buffer with records that begin with 64-bit fields, hence the alignment.
    alignas(8) char entries[kReadBytes];
    const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    countEntries(fd, entries);
    ::close(fd);
  }
  processFigures();
  writeLines(output_, plan_.lines);
}

LimitLoop::LimitLoop(SourcePlan plan, int outputFd) : plan_(std::move(plan)), output_(outputFd) {
  for (const std::string& path : plan_.files) {
    files_.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // checked_ repeats the descriptor that files_ already holds; it does not own it.
    if (plan_.checkIdentities && holdsABareNumber(path)) checked_.push_back(files_.back());
  }
  if (plan_.checkIdentities) checked_.push_back(output_);
  if (plan_.countProcesses) proc_ = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& text : plan_.lines) {
    // The entries point into plan_'s own strings, so plan_.lines must not change while the loop
    // lives. writev only reads the text, which makes the const_cast harmless.
    lines_.push_back(iovec{const_cast<char*>(text.data()), text.size()});
  }
}

// checked_ is not closed here, since its descriptors belong to files_ or are the output, which
// stays open for the caller.
LimitLoop::~LimitLoop() {
  for (const int fd : files_) ::close(fd);
  if (proc_ >= 0) ::close(proc_);
}

void LimitLoop::run() {
  char buffer[kReadBytes];
  for (const int fd : checked_) {
    struct stat info {};
    ::fstat(fd, &info);
    benchmark::DoNotOptimize(info.st_ino);
  }
  for (const int fd : files_) {
    // Reading at offset 0 leaves the descriptor's position alone, so every run starts at the
    // beginning without a seek.
    benchmark::DoNotOptimize(::pread(fd, buffer, kReadBytes, 0));
  }
  if (proc_ >= 0) {
    struct stat info {};
    ::fstat(proc_, &info);
    benchmark::DoNotOptimize(info.st_nlink);
  }
  processFigures();
  if (plan_.readSizeLimit) {
    rlimit fileSize{};
    ::getrlimit(RLIMIT_FSIZE, &fileSize);
    benchmark::DoNotOptimize(fileSize);
  }
  benchmark::DoNotOptimize(::writev(output_, lines_.data(), static_cast<int>(lines_.size())));
}

}  // namespace zema_bench
