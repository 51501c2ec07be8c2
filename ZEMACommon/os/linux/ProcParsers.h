// Parsers of the kernel's text files that the Linux status calls read:
// /proc/meminfo, /proc/self/status, /proc/self/stat, /proc/stat, /proc/loadavg,
// /proc/sys/fs/file-nr, /proc/sys/vm/overcommit_memory, the memory cgroup's
// files (v1 and v2), /proc/self/cgroup and /proc/self/mountinfo.
//
// Pure functions over text: no I/O, no allocation, no exceptions. A field that
// is missing or malformed comes back empty (std::nullopt); the others are still
// parsed. Numbers that do not fit in 64 bits count as malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zema {
namespace linux_counters {

using OptU64 = std::optional<std::uint64_t>;

// Reads an unsigned decimal number at the start of text (after blanks and tabs)
// and advances text past it. Fails on no digits or on overflow.
bool parseU64(std::string_view& text, std::uint64_t* value) noexcept;

// /proc/meminfo, in kB as the file gives them.
struct MeminfoKB {
  OptU64 memTotal;
  OptU64 memFree;
  OptU64 memAvailable;  // missing before Linux 3.14
  OptU64 buffers;
  OptU64 cached;
  OptU64 swapTotal;
  OptU64 commitLimit;
  OptU64 committedAS;
  OptU64 sReclaimable;
  OptU64 sUnreclaim;
  OptU64 kernelStack;
  OptU64 pageTables;
};
MeminfoKB parseMeminfo(std::string_view text) noexcept;

// /proc/self/status, the Vm* lines, in kB.
struct ProcStatusKB {
  OptU64 vmSize;
  OptU64 vmHWM;
  OptU64 vmRSS;
  OptU64 vmData;
  OptU64 vmStk;
  OptU64 vmPTE;
};
ProcStatusKB parseProcStatus(std::string_view text) noexcept;

// /proc/self/stat field 22, starttime: clock ticks after boot. The text is split
// at the last ')', since the process name in field 2 may hold blanks and ')'.
OptU64 parseStatStartTimeTicks(std::string_view text) noexcept;

// /proc/loadavg, the number after '/' in the fourth field: threads of the system.
OptU64 parseLoadavgThreads(std::string_view text) noexcept;

// /proc/sys/fs/file-nr, first field: allocated file handles of the system.
OptU64 parseFileNrAllocated(std::string_view text) noexcept;

// A file holding one number, e.g. /proc/sys/vm/overcommit_memory or
// memory.current / memory.usage_in_bytes (bytes).
OptU64 parseSingleNumber(std::string_view text) noexcept;

// memory.max (v2) or memory.limit_in_bytes (v1), bytes. "max" and values of
// 2^62 and above (v1 writes 9223372036854771712) mean no limit and give
// kNoCgroupLimit.
constexpr std::uint64_t kNoCgroupLimit = UINT64_MAX;
constexpr std::uint64_t kCgroupLimitThresholdBytes = std::uint64_t{1} << 62;
OptU64 parseCgroupLimitBytes(std::string_view text) noexcept;

// memory.stat: the value of the line "key value" (inactive_file in v2;
// total_inactive_file and hierarchical_memory_limit in v1), bytes.
OptU64 parseCgroupStatField(std::string_view text, std::string_view key) noexcept;

// /proc/self/cgroup: the memory controller's path. A v1 line
// "ID:controllers:path" whose controllers include "memory" wins over the v2
// line "0::path", because a controller bound to a v1 hierarchy is absent
// from the unified one. The views point into text.
struct CgroupMembership {
  std::optional<std::string_view> v1MemoryPath;
  std::optional<std::string_view> v2Path;
};
CgroupMembership parseProcSelfCgroup(std::string_view text) noexcept;

// One line of /proc/self/mountinfo:
// "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime [optional...] - cgroup cgroup rw,memory".
// Root and mount point are as the file writes them (blanks escaped as \040).
enum class CgroupMountKind { kNone, kV1Memory, kV2 };
struct MountinfoEntry {
  std::string_view root;
  std::string_view mountPoint;
  CgroupMountKind kind = CgroupMountKind::kNone;
};
std::optional<MountinfoEntry> parseMountinfoLine(std::string_view line) noexcept;

// Undoes mountinfo's octal escapes (\040 blank, \011 tab, \012 newline,
// \134 backslash) into out, NUL-terminated. False if it does not fit.
bool unescapeMountPath(std::string_view escaped, char* out, std::size_t outSize) noexcept;

// The memory cgroup mount that holds a given cgroup path, chosen over the lines
// of mountinfo one by one (so a caller can stream a long file): the first
// mount of the wanted kind whose root is a prefix of the path, else the first
// mount of that kind. Paths are kept unescaped in fixed buffers.
class CgroupMountChooser {
 public:
  static constexpr std::size_t kPathBytes = 4096;
  // cgroupPath must outlive the chooser.
  CgroupMountChooser(CgroupMountKind kind, std::string_view cgroupPath) noexcept;
  void consider(std::string_view mountinfoLine) noexcept;
  void considerAll(std::string_view mountinfoText) noexcept;
  bool found() const noexcept { return found_; }
  // The cgroup's folder below the mount point: mountPoint + (path - root).
  // A path outside the mount's root (another cgroup namespace) gives the mount
  // point itself. False if nothing was found or it does not fit.
  bool folder(char* out, std::size_t outSize) const noexcept;
  // The chosen mount's mount point and root, unescaped ("" before one is found).
  const char* mountPoint() const noexcept { return mountPoint_; }
  const char* mountRoot() const noexcept { return root_; }

 private:
  CgroupMountKind kind_;
  std::string_view path_;
  bool found_ = false;
  bool rootMatches_ = false;
  char root_[kPathBytes] = {};
  char mountPoint_[kPathBytes] = {};
};

// Calls visit on every line of text (without its '\n'); stops early when visit
// returns false.
template <typename Visit>
void forEachTextLine(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// ---- Signatures: does a text come from the file it should? ----
//
// A kept descriptor may have been closed by the host and its number given to
// one of the host's own files. These tests tell the kernel's text from any
// other by its first bytes and its shape, so that a host's file is never
// parsed as the kernel's. Each looks at a few bytes only.

// /proc/meminfo: begins with "MemTotal:" and ends its last line.
bool looksLikeMeminfo(std::string_view text) noexcept;
// /proc/<pid>/status: begins with "Name:\t" and holds the "Pid:" line.
bool looksLikeProcStatus(std::string_view text) noexcept;
// /proc/<pid>/status: the process it describes (its "Tgid:" line, the
// thread group's pid); empty when the line is missing.
OptU64 parseProcStatusTgid(std::string_view text) noexcept;
// /proc/loadavg: "0.52 0.58 0.59 2/345 6789\n": three loads with two
// decimals, running/total, the last pid, one line.
bool looksLikeLoadavg(std::string_view text) noexcept;
// /proc/sys/fs/file-nr: three numbers, tab-separated, one line.
bool looksLikeFileNr(std::string_view text) noexcept;

// ---- Figures derived from the parsed files ----

// Available memory in kB: MemAvailable, or MemFree + Buffers + Cached on
// kernels without it; empty when neither is there.
OptU64 availableKB(const MeminfoKB& meminfo) noexcept;

// The commit limit in kB: meminfo CommitLimit under strict accounting
// (vm.overcommit_memory = 2), else MemTotal + SwapTotal, the limit enforced in
// practice. Empty when the fields it needs are missing.
OptU64 commitLimitKB(const MeminfoKB& meminfo, OptU64 overcommitMode) noexcept;

// The figures of GetPerformanceInfo that /proc/meminfo gives alone, in pages
// of pageSizeBytes (a page that is not whole is not counted): the commit
// charge (Committed_AS), the system cache (Buffers + Cached: the block
// devices' buffers and the page cache), the kernel's reclaimable slab
// (SReclaimable) as paged, its unreclaimable slab, stacks and page tables
// (SUnreclaim + KernelStack + PageTables) as nonpaged, and the two together.
// A missing field counts as 0.
struct MeminfoPages {
  std::uint64_t commitTotal = 0;
  std::uint64_t systemCache = 0;
  std::uint64_t kernelPaged = 0;
  std::uint64_t kernelNonpaged = 0;
  std::uint64_t kernelTotal = 0;
};
MeminfoPages meminfoPages(const MeminfoKB& meminfo, std::uint64_t pageSizeBytes) noexcept;

// The memory cgroup's figures, bytes.
struct CgroupMemoryBytes {
  std::uint64_t limit = kNoCgroupLimit;
  std::uint64_t usage = 0;
  std::uint64_t inactiveFile = 0;
};

// Physical memory as the process can use it, bytes. A cgroup limit below the
// machine's total replaces it; available memory is then the smaller of the
// machine's and limit - (usage - inactive file), never below 0.
struct PhysicalBytes {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
PhysicalBytes limitPhysicalByCgroup(PhysicalBytes machine,
                                    const std::optional<CgroupMemoryBytes>& cgroup) noexcept;

}  // namespace linux_counters
}  // namespace zema
