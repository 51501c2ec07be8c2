// The process's memory cgroup: where its folders are (found once) and the
// binding limit, with the usage and inactive file cache under it (read at
// every sample).
//
// In a container the machine's /proc/meminfo says nothing about when the
// process will be killed; the cgroup's limit does. A limit set on a parent
// folder binds the process too (a systemd slice with MemoryMax, a pod-level
// limit), so every folder from the process's own up to the mount's root
// counts, and the smallest limit among them wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ZEMACommon/os/linux/ProcParsers.h"

namespace zema {
namespace linux_counters {

enum class CgroupVersion { kNone, kV1, kV2 };

struct MemoryCgroup {
  static constexpr std::size_t kPathBytes = 4096;
  static constexpr std::size_t kMaxLevels = 16;
  CgroupVersion version = CgroupVersion::kNone;
  char folder[kPathBytes] = {};  // the process's own, absolute, including the root given to discovery
  // The folders whose limit can bind the process, from its own up to the
  // mount's root: level i is folder cut after levelLength[i] bytes. Only
  // folders that hold the version's limit file count (the v2 root cgroup has
  // none and cannot be limited). v1 stops below a parent whose
  // memory.use_hierarchy is 0, whose limit does not cover its children, and
  // below the v1 hierarchy's own root, whose limit the kernel refuses to set.
  std::size_t levels = 0;
  std::uint16_t levelLength[kMaxLevels] = {};
};

// Finds the memory cgroup folders of the process from root/proc/self/cgroup
// and root/proc/self/mountinfo. root is prepended to every path read and to
// the folders found: "" for the running system, a fixture tree in tests. The
// v1 memory hierarchy wins where the controller is bound to it (hybrid
// setups); otherwise the unified (v2) hierarchy. With no folder that holds a
// limit file the result is kNone.
//
// initialCgroupNamespace tells whether a v1 mount of the hierarchy's root
// ("/" in mountinfo) is the hierarchy's real root: only in the initial
// cgroup namespace; in another, "/" is the namespace's own cgroup, which can
// be limited.
MemoryCgroup discoverMemoryCgroup(const char* root, bool initialCgroupNamespace) noexcept;

// True when the process is in the initial cgroup namespace.
bool inInitialCgroupNamespace() noexcept;

// The running process's memory cgroup, discovered at module load and kept
// for the life of the process.
const MemoryCgroup& processMemoryCgroup() noexcept;

// The files a sample reads, by their role, and their names by version.
enum class CgroupFile { kLimit, kStat, kUsage };
const char* cgroupFileName(CgroupVersion version, CgroupFile file) noexcept;

// Reads one file of one level of a cgroup, as readTextFile does.
using CgroupFileReader = std::string_view (*)(void* context, std::size_t level, CgroupFile file,
                                              char* buffer, std::size_t size, bool* ok);

// The cgroup's figures, bytes, read now through `read`: the limit file of
// every level, and, only when one of them sets a limit, the usage and
// memory.stat's inactive file cache (v2 inactive_file, v1
// total_inactive_file) of the folder that holds the smallest limit.
// Empty when there is no cgroup or no level's limit file can be read. With
// no limit ("max", >= 2^62) limit is kNoCgroupLimit. A missing usage or
// memory.stat leaves that figure 0.
std::optional<CgroupMemoryBytes> readCgroupMemoryThrough(const MemoryCgroup& cgroup,
                                                         CgroupFileReader read,
                                                         void* context) noexcept;

// The same, opening each file by its path.
std::optional<CgroupMemoryBytes> readCgroupMemory(const MemoryCgroup& cgroup) noexcept;

// The same for processMemoryCgroup(), through descriptors kept open
// (KeptFile): one pread per file, each checked by its identity.
std::optional<CgroupMemoryBytes> readProcessCgroupMemory() noexcept;

}  // namespace linux_counters
}  // namespace zema
