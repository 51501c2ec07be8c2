#include "ZEMACommon/os/linux/Cgroup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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
  const MemoryCgroup cgroup = discoverMemoryCgroup(root.c_str());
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
        CgroupCase{"v2_limit", CgroupVersion::kV2, "/sys/fs/cgroup/user.slice/app.service",
                   536870912, 209715200, 52428800},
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
        CgroupCase{"none", CgroupVersion::kNone, nullptr, 0, 0, 0},
        // The unified hierarchy's root has no memory.max: nothing to limit.
        CgroupCase{"v2_root_only", CgroupVersion::kNone, nullptr, 0, 0, 0},
        // No /proc/self/cgroup at all.
        CgroupCase{"no_such_tree", CgroupVersion::kNone, nullptr, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.tree); });

TEST(ProcessMemoryCgroup, IsFoundOnceAndReadable) {
  const MemoryCgroup& first = processMemoryCgroup();
  EXPECT_EQ(&first, &processMemoryCgroup());
  if (first.version == CgroupVersion::kNone) GTEST_SKIP() << "no memory cgroup on this machine";
  const std::optional<CgroupMemoryBytes> bytes = readCgroupMemory(first);
  ASSERT_TRUE(bytes.has_value()) << first.folder;
  if (bytes->limit != kNoCgroupLimit) {
    EXPECT_GT(bytes->usage, 0u);
  }
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema
