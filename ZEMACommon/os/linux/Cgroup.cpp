/*
 * Finds the folders whose memory limit can bind the process, then reads the figures of the
 * tightest one. Discovery takes the process's cgroup path from /proc/self/cgroup, matches it to a
 * mount from mountinfo and walks up from there. Each level is recorded only as a length into one
 * shared folder string, and its file paths are rebuilt from that. Reading is one algorithm,
 * readCgroupMemoryThrough, with the file access passed in as a callback: one reader opens by path,
 * the other goes through files kept per level and role. Both index by the levels discovery
 * recorded, so discovery comes first; readProcessCgroupMemory triggers it itself.
 */
#include "ZEMACommon/os/linux/Cgroup.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "ZEMACommon/os/linux/ProcFiles.h"

namespace zema {
namespace linux_counters {
namespace {

// The first folderLength bytes of folder + "/" + name into out.
bool levelPath(const char* folder, std::size_t folderLength, const char* name, char* out,
               std::size_t outSize) {
  // The cut folder has no terminating zero at folderLength, hence the string_view. With folder
  // "/sys/fs/cgroup/a/b", length 16 and name "memory.max" this gives
  // "/sys/fs/cgroup/a/memory.max".
  return joinPath({std::string_view(folder, folderLength), "/", name}, out, outSize);
}

// A path that does not fit the buffer counts as a missing file, so that level is left out.
bool levelHas(const char* folder, std::size_t folderLength, const char* name) {
  char path[MemoryCgroup::kPathBytes];
  return levelPath(folder, folderLength, name, path, sizeof path) && fileExists(path);
}

// v1: a parent's limit covers its children only in hierarchical mode.
bool coversChildren(const char* folder, std::size_t folderLength) {
  char path[MemoryCgroup::kPathBytes];
  char text[64];
  bool ok = false;
  if (!levelPath(folder, folderLength, "memory.use_hierarchy", path, sizeof path)) return true;
  const OptU64 mode = parseSingleNumber(readTextFile(path, text, sizeof text, &ok));
  return !ok || !mode || *mode != 0;  // the mode is always on where the file is gone
}

// The folders from the process's own up to the mount's folder (mountLength
// bytes of result->folder) that hold the limit file; the mount's folder
// itself only when withMountFolder.
void findLevels(CgroupVersion version, std::size_t mountLength, bool withMountFolder,
                MemoryCgroup* result) {
  const char* limitFile = cgroupFileName(version, CgroupFile::kLimit);
  const std::size_t ownLength = std::strlen(result->folder);
  std::size_t length = ownLength;
  while (result->levels < MemoryCgroup::kMaxLevels) {
    // Asked only of parents, since the process's own limit applies in either mode. A parent in
    // non-hierarchical mode ends the walk before its limit is recorded, and the folders above it
    // are not looked at.
    if (version == CgroupVersion::kV1 && length < ownLength &&
        !coversChildren(result->folder, length)) {
      return;
    }
    if ((withMountFolder || length > mountLength) && levelHas(result->folder, length, limitFile)) {
      // The length stays below kPathBytes (4096), so it fits 16 bits. Level 0 is the deepest
      // folder that holds the limit file, and later levels lie further up.
      result->levelLength[result->levels++] = static_cast<std::uint16_t>(length);
    }
    if (length <= mountLength) return;
    // Cuts the last path component. With a mount folder of 14 bytes, "/sys/fs/cgroup/a/b" is
    // visited at lengths 18, 16 and 14.
    const void* slash = memrchr(result->folder, '/', length);
    if (slash == nullptr) return;
    length = static_cast<std::size_t>(static_cast<const char*>(slash) - result->folder);
    // The cut can land before the mount's folder: with mount "/" (length 1) and folder "/a", the
    // slash is at 0. Raising it to 1 gives the mount's folder its own turn, after which the loop
    // returns.
    if (length < mountLength) length = mountLength;
  }
}

// On false, result may already hold a folder, so the caller must reset it before another try.
bool chooseFolders(const char* root, CgroupMountKind kind, std::string_view cgroupPath,
                   bool initialCgroupNamespace, MemoryCgroup* result) {
  char mountinfoPath[MemoryCgroup::kPathBytes];
  if (!joinPath({root, "/proc/self/mountinfo"}, mountinfoPath, sizeof mountinfoPath)) return false;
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
  if (!joinPath({root, folder}, result->folder, sizeof result->folder)) return false;
  const CgroupVersion version = kind == CgroupMountKind::kV1Memory ? CgroupVersion::kV1 : CgroupVersion::kV2;
  // result->folder starts with root, so the mount's length must include it: root "/t" and mount
  // "/sys/fs/cgroup" give 2 + 14 = 16.
  const std::size_t mountLength = std::strlen(root) + std::strlen(chooser.mountPoint());
  // The v1 hierarchy's root cannot be limited (the kernel refuses).
  const bool hierarchyRoot = version == CgroupVersion::kV1 && initialCgroupNamespace &&
                             std::strcmp(chooser.mountRoot(), "/") == 0;
  result->levels = 0;
  findLevels(version, mountLength, !hierarchyRoot, result);
  if (result->levels == 0) return false;
  result->version = version;
  return true;
}

}  // namespace

const char* cgroupFileName(CgroupVersion version, CgroupFile file) noexcept {
  const bool v1 = version == CgroupVersion::kV1;
  // Any version other than kV1 gets the v2 names.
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

bool inInitialCgroupNamespace() noexcept {
  // PROC_CGROUP_INIT_INO (include/linux/proc_ns.h): fixed by the kernel.
  constexpr ino_t kInitialCgroupNamespaceInode = 0xEFFFFFFBu;
  struct stat info {};
  // A failed stat counts as another namespace; discovery then also considers the mount's own
  // folder for a v1 mount of "/".
  return ::stat("/proc/self/ns/cgroup", &info) == 0 && info.st_ino == kInitialCgroupNamespaceInode;
}

MemoryCgroup discoverMemoryCgroup(const char* root, bool initialCgroupNamespace) noexcept {
  MemoryCgroup result;
  char cgroupFile[MemoryCgroup::kPathBytes];
  if (!joinPath({root, "/proc/self/cgroup"}, cgroupFile, sizeof cgroupFile)) return result;
  char text[4096];
  bool ok = false;
  const CgroupMembership membership = parseProcSelfCgroup(readTextFile(cgroupFile, text, sizeof text, &ok));
  if (membership.v1MemoryPath &&
      chooseFolders(root, CgroupMountKind::kV1Memory, *membership.v1MemoryPath,
                    initialCgroupNamespace, &result)) {
    return result;
  }
  // Clears what a failed v1 attempt left behind, so that no v1 folder or length reaches the v2
  // attempt.
  result = MemoryCgroup{};
  if (membership.v2Path &&
      chooseFolders(root, CgroupMountKind::kV2, *membership.v2Path, initialCgroupNamespace,
                    &result)) {
    return result;
  }
  return MemoryCgroup{};
}

const MemoryCgroup& processMemoryCgroup() noexcept {
  static const MemoryCgroup cgroup = discoverMemoryCgroup("", inInitialCgroupNamespace());
  return cgroup;
}

std::optional<CgroupMemoryBytes> readCgroupMemoryThrough(const MemoryCgroup& cgroup,
                                                         CgroupFileReader read,
                                                         void* context) noexcept {
  if (cgroup.version == CgroupVersion::kNone || cgroup.levels == 0) return std::nullopt;
  char text[8192];  // memory.stat is about 1.5 KiB
  bool ok = false;
  bool anyLimitRead = false;
  CgroupMemoryBytes bytes;
  std::size_t binding = 0;
  for (std::size_t level = 0; level < cgroup.levels; ++level) {
    // One buffer serves all the reads, so each text is parsed to a number before the next read
    // overwrites it.
    const OptU64 limit = parseCgroupLimitBytes(read(context, level, CgroupFile::kLimit, text, sizeof text, &ok));
    if (!limit) continue;
    anyLimitRead = true;
    // Strictly smaller, so among equal limits the level nearest the process binds. Limits of 512,
    // 256 and 256 MiB at levels 0, 1 and 2 give 256 MiB and binding 1.
    if (*limit < bytes.limit) {
      bytes.limit = *limit;
      binding = level;
    }
  }
  // Empty means that no limit could be read; a limit file that was read and sets none gives a
  // result with kNoCgroupLimit instead.
  if (!anyLimitRead) return std::nullopt;
  if (bytes.limit == kNoCgroupLimit) return bytes;
  const OptU64 usage = parseSingleNumber(read(context, binding, CgroupFile::kUsage, text, sizeof text, &ok));
  bytes.usage = usage.value_or(0);
  const std::string_view stat = read(context, binding, CgroupFile::kStat, text, sizeof text, &ok);
  // In v1 the plain field covers the folder's own pages only; the total_ one includes its
  // descendants, as the hierarchical usage does. In v2 the plain field already does.
  const OptU64 inactiveFile = parseCgroupStatField(
      stat, cgroup.version == CgroupVersion::kV1 ? "total_inactive_file" : "inactive_file");
  bytes.inactiveFile = inactiveFile.value_or(0);
  return bytes;
}

std::optional<CgroupMemoryBytes> readCgroupMemory(const MemoryCgroup& cgroup) noexcept {
  // The reader is a plain function pointer and cannot capture, so the cgroup travels as the
  // context. The const_cast only fits it to void*; the reader turns it back into a const
  // reference.
  return readCgroupMemoryThrough(
      cgroup,
      [](void* context, std::size_t level, CgroupFile file, char* buffer, std::size_t size,
         bool* ok) {
        const auto& c = *static_cast<const MemoryCgroup*>(context);
        char path[MemoryCgroup::kPathBytes];
        if (!levelPath(c.folder, c.levelLength[level], cgroupFileName(c.version, file), path,
                       sizeof path)) {
          *ok = false;
          return std::string_view();
        }
        return readTextFile(path, buffer, size, ok);
      },
      const_cast<MemoryCgroup*>(&cgroup));
}

namespace {

// The process's cgroup files, kept open for the life of the module; each
// opened at its first read (usage and memory.stat only under a limit).
struct ProcessCgroupFiles {
  explicit ProcessCgroupFiles(const MemoryCgroup& c) : cgroup(c) {
    for (std::size_t level = 0; level < cgroup.levels; ++level) {
      // The role's enum value (0 to 2) is the second index, here and in the reader. Slots past
      // cgroup.levels stay empty, and the reading loop never asks for them.
      for (const CgroupFile file : {CgroupFile::kLimit, CgroupFile::kStat, CgroupFile::kUsage}) {
        files[level][static_cast<int>(file)].emplace(cgroup.folder, cgroup.levelLength[level],
                                                      cgroupFileName(cgroup.version, file));
      }
    }
  }

  // A reference, so the cgroup must outlive this object; the one passed in is the static of
  // processMemoryCgroup().
  const MemoryCgroup& cgroup;
  std::optional<KeptFile> files[MemoryCgroup::kMaxLevels][3];
};

}  // namespace

std::optional<CgroupMemoryBytes> readProcessCgroupMemory() noexcept {
  // Built at the first call, which also runs discovery if it has not run yet. With no cgroup found
  // it holds no files, and the read returns empty before it calls the reader.
  static ProcessCgroupFiles kept(processMemoryCgroup());
  return readCgroupMemoryThrough(
      kept.cgroup,
      [](void*, std::size_t level, CgroupFile file, char* buffer, std::size_t size, bool* ok) {
        return kept.files[level][static_cast<int>(file)]->read(buffer, size, ok);
      },
      nullptr);
}

}  // namespace linux_counters
}  // namespace zema
