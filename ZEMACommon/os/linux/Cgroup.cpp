#include "ZEMACommon/os/linux/Cgroup.h"

#include <cstring>

#include "ZEMACommon/os/linux/ProcFiles.h"

namespace zema {
namespace linux_counters {
namespace {

// root + suffix into out; false if it does not fit.
bool joinPath(const char* root, const char* suffix, char* out, std::size_t outSize) {
  const std::size_t rootLength = std::strlen(root);
  const std::size_t suffixLength = std::strlen(suffix);
  if (rootLength + suffixLength >= outSize) return false;
  // The second copy brings the NUL.
  std::memcpy(out, root, rootLength);  // NOLINT(bugprone-not-null-terminated-result)
  std::memcpy(out + rootLength, suffix, suffixLength + 1);
  return true;
}

bool chooseFolder(const char* root, CgroupMountKind kind, std::string_view cgroupPath,
                  const char* limitFile, MemoryCgroup* result) {
  char mountinfoPath[MemoryCgroup::kPathBytes];
  if (!joinPath(root, "/proc/self/mountinfo", mountinfoPath, sizeof mountinfoPath)) return false;
  CgroupMountChooser chooser(kind, cgroupPath);
  const bool read = forEachFileLine(
      mountinfoPath,
      [](void* context, std::string_view line) {
        auto& c = *static_cast<CgroupMountChooser*>(context);
        c.consider(line);
        return true;
      },
      &chooser);
  char folder[MemoryCgroup::kPathBytes];
  if (!read || !chooser.folder(folder, sizeof folder)) return false;
  if (!joinPath(root, folder, result->folder, sizeof result->folder)) return false;
  char limitPath[MemoryCgroup::kPathBytes];
  if (!joinPath(result->folder, limitFile, limitPath, sizeof limitPath) ||
      !fileExists(limitPath)) {
    return false;
  }
  result->version = kind == CgroupMountKind::kV1Memory ? CgroupVersion::kV1 : CgroupVersion::kV2;
  return true;
}

}  // namespace

MemoryCgroup discoverMemoryCgroup(const char* root) noexcept {
  MemoryCgroup result;
  char cgroupFile[MemoryCgroup::kPathBytes];
  if (!joinPath(root, "/proc/self/cgroup", cgroupFile, sizeof cgroupFile)) return result;
  char text[4096];
  bool ok = false;
  const CgroupMembership membership = parseProcSelfCgroup(readTextFile(cgroupFile, text, sizeof text, &ok));
  if (membership.v1MemoryPath &&
      chooseFolder(root, CgroupMountKind::kV1Memory, *membership.v1MemoryPath,
                   "/memory.limit_in_bytes", &result)) {
    return result;
  }
  if (membership.v2Path &&
      chooseFolder(root, CgroupMountKind::kV2, *membership.v2Path, "/memory.max", &result)) {
    return result;
  }
  return MemoryCgroup{};
}

const MemoryCgroup& processMemoryCgroup() noexcept {
  static const MemoryCgroup cgroup = discoverMemoryCgroup("");
  return cgroup;
}

std::optional<CgroupMemoryBytes> readCgroupMemory(const MemoryCgroup& cgroup) noexcept {
  if (cgroup.version == CgroupVersion::kNone) return std::nullopt;
  const bool v1 = cgroup.version == CgroupVersion::kV1;
  char text[8192];  // memory.stat is about 1.5 KiB
  bool ok = false;
  const OptU64 limit = parseCgroupLimitBytes(
      readTextFileIn(cgroup.folder, v1 ? "memory.limit_in_bytes" : "memory.max", text,
                     sizeof text, &ok));
  if (!limit) return std::nullopt;
  CgroupMemoryBytes bytes;
  bytes.limit = *limit;
  OptU64 inactiveFile;
  if (v1) {
    // A parent's limit binds as well; v1 reports the tightest in memory.stat.
    const std::string_view stat = readTextFileIn(cgroup.folder, "memory.stat", text, sizeof text, &ok);
    inactiveFile = parseCgroupStatField(stat, "total_inactive_file");
    if (const OptU64 hierarchical = parseCgroupStatField(stat, "hierarchical_memory_limit")) {
      if (*hierarchical < kCgroupLimitThresholdBytes && *hierarchical < bytes.limit) {
        bytes.limit = *hierarchical;
      }
    }
  }
  if (bytes.limit == kNoCgroupLimit) return bytes;
  if (!v1) {
    inactiveFile =
        parseCgroupStatField(readTextFileIn(cgroup.folder, "memory.stat", text, sizeof text, &ok),
                             "inactive_file");
  }
  const OptU64 usage = parseSingleNumber(readTextFileIn(
      cgroup.folder, v1 ? "memory.usage_in_bytes" : "memory.current", text, sizeof text, &ok));
  bytes.usage = usage.value_or(0);
  bytes.inactiveFile = inactiveFile.value_or(0);
  return bytes;
}

}  // namespace linux_counters
}  // namespace zema
