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

namespace {

// The three files a sample reads, by their role.
enum class CgroupFile { kLimit, kStat, kUsage };

const char* fileName(CgroupVersion version, CgroupFile file) {
  const bool v1 = version == CgroupVersion::kV1;
  switch (file) {
    case CgroupFile::kLimit:
      return v1 ? "memory.limit_in_bytes" : "memory.max";
    case CgroupFile::kStat:
      return "memory.stat";
    case CgroupFile::kUsage:
      return v1 ? "memory.usage_in_bytes" : "memory.current";
  }
  return "";
}

// The figures from the files as `read` delivers them (read(context, file,
// buffer, size, ok), as readTextFile).
template <typename Read>
std::optional<CgroupMemoryBytes> readCgroupMemoryWith(CgroupVersion version, Read&& read) {
  if (version == CgroupVersion::kNone) return std::nullopt;
  const bool v1 = version == CgroupVersion::kV1;
  char text[8192];  // memory.stat is about 1.5 KiB
  bool ok = false;
  const OptU64 limit = parseCgroupLimitBytes(read(CgroupFile::kLimit, text, sizeof text, &ok));
  if (!limit) return std::nullopt;
  CgroupMemoryBytes bytes;
  bytes.limit = *limit;
  OptU64 inactiveFile;
  if (v1) {
    // A parent's limit binds as well; v1 reports the tightest in memory.stat.
    const std::string_view stat = read(CgroupFile::kStat, text, sizeof text, &ok);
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
        parseCgroupStatField(read(CgroupFile::kStat, text, sizeof text, &ok), "inactive_file");
  }
  const OptU64 usage = parseSingleNumber(read(CgroupFile::kUsage, text, sizeof text, &ok));
  bytes.usage = usage.value_or(0);
  bytes.inactiveFile = inactiveFile.value_or(0);
  return bytes;
}

// The process's cgroup files, kept open for the life of the module.
struct ProcessCgroupFiles {
  explicit ProcessCgroupFiles(const MemoryCgroup& cgroup)
      : version(cgroup.version),
        limit(cgroup.folder, fileName(cgroup.version, CgroupFile::kLimit)),
        stat(cgroup.folder, fileName(cgroup.version, CgroupFile::kStat)),
        usage(cgroup.folder, fileName(cgroup.version, CgroupFile::kUsage)) {}

  KeptFile& operator[](CgroupFile file) {
    return file == CgroupFile::kLimit ? limit : file == CgroupFile::kStat ? stat : usage;
  }

  CgroupVersion version;
  KeptFile limit;
  KeptFile stat;
  KeptFile usage;
};

}  // namespace

std::optional<CgroupMemoryBytes> readCgroupMemory(const MemoryCgroup& cgroup) noexcept {
  return readCgroupMemoryWith(cgroup.version, [&cgroup](CgroupFile file, char* buffer,
                                                         std::size_t size, bool* ok) {
    return readTextFileIn(cgroup.folder, fileName(cgroup.version, file), buffer, size, ok);
  });
}

std::optional<CgroupMemoryBytes> readProcessCgroupMemory() noexcept {
  static ProcessCgroupFiles files(processMemoryCgroup());
  return readCgroupMemoryWith(files.version,
                              [](CgroupFile file, char* buffer, std::size_t size, bool* ok) {
                                return files[file].read(buffer, size, ok);
                              });
}

}  // namespace linux_counters
}  // namespace zema
