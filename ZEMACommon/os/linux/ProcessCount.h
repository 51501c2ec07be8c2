// The number of processes on the system, in O(1) where the kernel gives it.
//
// In the initial pid namespace the link count of /proc is exact:
// proc_root_getattr (fs/proc/root.c) answers a stat of the /proc root with
// nlink = proc_root.nlink + nr_processes(). proc_root.nlink is 2 (for "."
// and "..") plus one for each folder registered below the root (proc_mkdir
// and friends: sys, fs, bus, driver, tty, ...), and nr_processes() sums the
// kernel's per-CPU counter of thread groups, raised in copy_process for
// each new thread-group leader and lowered in __unhash_process when a group
// is reaped. A listing of /proc in the initial namespace shows the same
// processes (zombies included, the idle tasks with pid 0 in neither) and the
// same registered folders ("self" and "thread-self" are links, not
// folders). So, with S = 2 + the non-numeric folders of /proc, worked out
// at load, the number of processes is nlink - S: one fstat of a kept
// descriptor instead of a listing that grows with every process.
//
// The link count cannot be trusted, and a count lists /proc instead:
//  - in any other pid namespace (a container): nr_processes() counts every
//    process of the machine, while the container's /proc shows its own;
//  - when the two methods disagree at load, beyond the processes that came
//    and went meanwhile (a /proc mounted from another namespace, a kernel
//    that counts otherwise). Each try at load takes the link count, lists,
//    and takes the link count again; a try in which the two link counts
//    differ saw processes come or go and is repeated.
// A folder that a kernel module registers below /proc after load (rare:
// most add theirs below /proc/fs, /proc/sys or /proc/driver) would make the
// count one too high.
#pragma once

#include <atomic>
#include <cstdint>

#include "ZEMACommon/os/linux/ProcFiles.h"

namespace zema {
namespace linux_counters {

// Where a counter takes its figures from: the system's (systemProcessCountSources)
// or a test's.
struct ProcessCountSources {
  // True when the calling process is in the initial pid namespace.
  bool (*initialPidNamespace)(void* context);
  // st_nlink of /proc; -1 when it cannot be had.
  std::int64_t (*procLinkCount)(void* context);
  // The folders of /proc; false when it cannot be listed.
  bool (*listProc)(void* context, FolderListing* listing);
  void* context;
};

enum class ProcessCountMethod { kLinkCount, kListing };

class ProcessCounter {
 public:
  // Decides the method, with the tries at load described above.
  explicit ProcessCounter(const ProcessCountSources& sources) noexcept;

  // Processes on the system now; -1 when neither method can tell.
  std::int64_t count() noexcept;

  ProcessCountMethod method() const noexcept { return method_.load(std::memory_order_relaxed); }
  // 2 + the non-numeric folders of /proc (meaningful with kLinkCount).
  std::int64_t staticLinks() const noexcept { return staticLinks_; }

  static constexpr int kLoadTries = 8;

 private:
  void decide() noexcept;

  ProcessCountSources sources_;
  std::atomic<ProcessCountMethod> method_{ProcessCountMethod::kListing};
  std::int64_t staticLinks_ = 0;
  // A child after fork may be in a new pid namespace (its parent called
  // unshare(CLONE_NEWPID)): the namespace is checked again, once per fork
  // generation.
  std::atomic<std::uint32_t> generation_{0};
};

// The real sources: /proc/self/ns/pid, and /proc through a kept descriptor.
ProcessCountSources systemProcessCountSources() noexcept;

// The counter of the running process, decided at module load.
std::int64_t systemProcessCount() noexcept;

}  // namespace linux_counters
}  // namespace zema
