// The process's memory cgroup: where its folder is (found once) and its
// limit, usage and inactive file cache (read at every sample).
//
// In a container the machine's /proc/meminfo says nothing about when the
// process will be killed; the cgroup's limit does.
#pragma once

#include <cstddef>
#include <optional>

#include "ZEMACommon/os/linux/ProcParsers.h"

namespace zema {
namespace linux_counters {

enum class CgroupVersion { kNone, kV1, kV2 };

struct MemoryCgroup {
  static constexpr std::size_t kPathBytes = 4096;
  CgroupVersion version = CgroupVersion::kNone;
  char folder[kPathBytes] = {};  // absolute path, including the root given to discovery
};

// Finds the memory cgroup folder of the process from root/proc/self/cgroup and
// root/proc/self/mountinfo. root is prepended to every path read and to the
// folder found: "" for the running system, a fixture tree in tests. The v1
// memory hierarchy wins where the controller is bound to it (hybrid setups);
// otherwise the unified (v2) hierarchy. The folder must hold the version's
// limit file (memory.limit_in_bytes or memory.max; the v2 root cgroup has
// none and cannot be limited), else the result is kNone.
MemoryCgroup discoverMemoryCgroup(const char* root) noexcept;

// The running process's memory cgroup, discovered on first use and kept for
// the life of the process.
const MemoryCgroup& processMemoryCgroup() noexcept;

// The cgroup's figures, bytes, read now. Empty when there is no cgroup or its
// limit file cannot be read. With no limit ("max", >= 2^62) the usage files
// are not read and limit is kNoCgroupLimit. A missing usage or memory.stat
// leaves that figure 0.
//
// v1 takes the smaller of memory.limit_in_bytes and memory.stat's
// hierarchical_memory_limit, which includes the limits of the parent groups;
// v2 reads the process's own folder only.
std::optional<CgroupMemoryBytes> readCgroupMemory(const MemoryCgroup& cgroup) noexcept;

// The same for processMemoryCgroup(), through descriptors kept open
// (KeptFile): one pread per file.
std::optional<CgroupMemoryBytes> readProcessCgroupMemory() noexcept;

}  // namespace linux_counters
}  // namespace zema
