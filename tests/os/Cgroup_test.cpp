#include "ZEMACommon/os/linux/Cgroup.h"

#include "ZEMACommon/os/linux/ProcFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <ostream>

namespace zema {
namespace linux_counters {
namespace {

std::string fixtureTree(const std::string& name) {
  const char* root = std::getenv("ZEMA_TEST_FIXTURES");
  EXPECT_NE(root, nullptr) << "ZEMA_TEST_FIXTURES is not set";
  return std::string(root != nullptr ? root : ".") + "/cgroup/" + name;
}

struct CgroupCase {
  const char* tree;
  CgroupVersion version;
  const char* folderBelowRoot;  // nullptr: none
  std::uint64_t limitBytes;     // kNoCgroupLimit: none
  std::uint64_t usageBytes;
  std::uint64_t inactiveFileBytes;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const CgroupCase& c, std::ostream* out) { *out << '"' << (c.tree != nullptr ? c.tree : "") << '"'; }

class CgroupTreeTest : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupTreeTest, FindsTheFolderAndReadsItsFigures) {
  const CgroupCase& c = GetParam();
  const std::string root = fixtureTree(c.tree);
  const MemoryCgroup cgroup = discoverMemoryCgroup(root.c_str(), false);
  EXPECT_EQ(cgroup.version, c.version);
  const std::optional<CgroupMemoryBytes> bytes = readCgroupMemory(cgroup);
  if (c.folderBelowRoot == nullptr) {
    EXPECT_STREQ(cgroup.folder, "");
    EXPECT_FALSE(bytes.has_value());
    return;
  }
  EXPECT_EQ(std::string(cgroup.folder), root + c.folderBelowRoot);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->limit, c.limitBytes);
  EXPECT_EQ(bytes->usage, c.usageBytes);
  EXPECT_EQ(bytes->inactiveFile, c.inactiveFileBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupTreeTest,
    ::testing::Values(
        // The limit on the process's own folder; its parent has none.
        CgroupCase{"v2_limit", CgroupVersion::kV2, "/sys/fs/cgroup/user.slice/app.service",
                   536870912, 209715200, 52428800},
        // The limit on a parent (a slice's MemoryMax): usage and inactive
        // file from the parent.
        CgroupCase{"v2_parent_limit", CgroupVersion::kV2, "/sys/fs/cgroup/system.slice/db.service",
                   1073741824, 314572800, 104857600},
        // Limits on a pod and its container: the smaller wins, with the
        // figures of the folder that sets it.
        CgroupCase{"v2_both_parent_smaller", CgroupVersion::kV2, "/sys/fs/cgroup/kubepods/pod1/ctr",
                   536870912, 209715200, 52428800},
        CgroupCase{"v2_both_leaf_smaller", CgroupVersion::kV2, "/sys/fs/cgroup/kubepods/pod1/ctr",
                   268435456, 104857600, 10485760},
        // No limit on any folder of the path.
        CgroupCase{"v2_no_limit", CgroupVersion::kV2,
                   "/sys/fs/cgroup/user.slice/user-1000.slice/session-1.scope", kNoCgroupLimit, 0, 0},
        // No limit: usage and memory.stat are not read.
        CgroupCase{"v2_max", CgroupVersion::kV2, "/sys/fs/cgroup", kNoCgroupLimit, 0, 0},
        // Hybrid: the memory controller is on v1, which wins over the unified line.
        CgroupCase{"v1_limit", CgroupVersion::kV1, "/sys/fs/cgroup/memory", 268435456, 104857600,
                   31457280},
        CgroupCase{"v1_unlimited", CgroupVersion::kV1, "/sys/fs/cgroup/memory/process_api/0f1e",
                   kNoCgroupLimit, 0, 0},
        // The own group is unlimited, a parent's limit binds.
        CgroupCase{"v1_parent_limit", CgroupVersion::kV1, "/sys/fs/cgroup/memory/batch/job7",
                   1073741824, 314572800, 104857600},
        // The same parent outside the hierarchy (use_hierarchy 0) binds nothing.
        CgroupCase{"v1_no_hierarchy", CgroupVersion::kV1, "/sys/fs/cgroup/memory/batch/job7",
                   kNoCgroupLimit, 0, 0},
        CgroupCase{"none", CgroupVersion::kNone, nullptr, 0, 0, 0},
        // The unified hierarchy's root has no memory.max: nothing to limit.
        CgroupCase{"v2_root_only", CgroupVersion::kNone, nullptr, 0, 0, 0},
        // No /proc/self/cgroup at all.
        CgroupCase{"no_such_tree", CgroupVersion::kNone, nullptr, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.tree); });

// The files a sample reads, in order, as "level:role".
struct ReadLog {
  const MemoryCgroup* cgroup;
  std::vector<std::string> reads;
};

std::vector<std::string> filesReadFor(const char* tree, bool initialCgroupNamespace = false) {
  const MemoryCgroup cgroup = discoverMemoryCgroup(fixtureTree(tree).c_str(), initialCgroupNamespace);
  ReadLog log{&cgroup, {}};
  readCgroupMemoryThrough(
      cgroup,
      [](void* context, std::size_t level, CgroupFile file, char* buffer, std::size_t size,
         bool* ok) {
        auto& l = *static_cast<ReadLog*>(context);
        const char* role = file == CgroupFile::kLimit ? "limit" : file == CgroupFile::kUsage ? "usage" : "stat";
        l.reads.push_back(std::to_string(level) + ":" + role);
        const std::string path = std::string(l.cgroup->folder, l.cgroup->levelLength[level]) + "/" +
                                 cgroupFileName(l.cgroup->version, file);
        return readTextFile(path.c_str(), buffer, size, ok);
      },
      &log);
  return log.reads;
}

TEST(CgroupReads, UsageAndStatOnlyUnderALimitAndFromItsFolder) {
  using Reads = std::vector<std::string>;
  EXPECT_EQ(filesReadFor("v2_no_limit"), (Reads{"0:limit", "1:limit", "2:limit"}));
  EXPECT_EQ(filesReadFor("v2_max"), (Reads{"0:limit"}));
  EXPECT_EQ(filesReadFor("v1_unlimited"), (Reads{"0:limit"}));
  EXPECT_EQ(filesReadFor("v1_no_hierarchy"), (Reads{"0:limit"}));
  EXPECT_EQ(filesReadFor("v2_limit"), (Reads{"0:limit", "1:limit", "0:usage", "0:stat"}));
  EXPECT_EQ(filesReadFor("v2_parent_limit"), (Reads{"0:limit", "1:limit", "1:usage", "1:stat"}));
  EXPECT_EQ(filesReadFor("v1_limit"), (Reads{"0:limit", "0:usage", "0:stat"}));
  EXPECT_EQ(filesReadFor("v1_parent_limit"),
            (Reads{"0:limit", "1:limit", "2:limit", "1:usage", "1:stat"}));
  // In the initial cgroup namespace the v1 hierarchy's root, which cannot
  // be limited, is not read; v2's root has no limit file anyway.
  EXPECT_EQ(filesReadFor("v1_parent_limit", true), (Reads{"0:limit", "1:limit", "1:usage", "1:stat"}));
  EXPECT_EQ(filesReadFor("v1_unlimited", true), (Reads{"0:limit"}));
  EXPECT_EQ(filesReadFor("v2_max", true), (Reads{"0:limit"}));
  // A v1 mount of a folder below the root (a container's) is read.
  EXPECT_EQ(filesReadFor("v1_limit", true), (Reads{"0:limit", "0:usage", "0:stat"}));
}

TEST(ProcessMemoryCgroup, IsFoundOnceAndReadable) {
  const MemoryCgroup& first = processMemoryCgroup();
  EXPECT_EQ(&first, &processMemoryCgroup());
  if (first.version == CgroupVersion::kNone) GTEST_SKIP() << "no memory cgroup on this machine";
  const std::optional<CgroupMemoryBytes> bytes = readCgroupMemory(first);
  ASSERT_TRUE(bytes.has_value()) << first.folder;
  // The kept descriptors read the same files.
  const std::optional<CgroupMemoryBytes> kept = readProcessCgroupMemory();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->limit, bytes->limit);
  if (bytes->limit != kNoCgroupLimit) {
    EXPECT_GT(bytes->usage, 0u);
  }
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema
