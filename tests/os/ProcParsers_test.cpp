/*
 * Tests the functions that turn the text of /proc and cgroup files into numbers and paths, and the
 * arithmetic that derives memory figures from them. Most suites are tables: a struct holds an
 * input with its expected result, and one test body runs every row. Long inputs are fixture files
 * found through ZEMA_TEST_FIXTURES, short ones are literals in the row. The parsers report an
 * absent or malformed field as an empty optional, which orNone turns into kNone so that the rows
 * can hold plain integers. The later suites pass parsed or hand-made values on to the
 * calculations.
 */
#include "ZEMACommon/os/linux/ProcParsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <ostream>

namespace zema {
namespace linux_counters {
namespace {

constexpr std::uint64_t kNone = UINT64_MAX - 1;  // "field missing" in the tables below

// Keeps a missing field apart from a field that is 0. In the meminfo_no_memavailable row, for
// example, swapTotal is expected as 0, a figure that was read, and sReclaimable as kNone.
std::uint64_t orNone(const OptU64& value) { return value.value_or(kNone); }

// Reads a fixture byte for byte, NULs and line ends included. A file that can't be opened marks
// the test as failed but does not stop it: the caller gets an empty string and its own
// expectations then run on that.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("ZEMA_TEST_FIXTURES");
  EXPECT_NE(root, nullptr) << "ZEMA_TEST_FIXTURES is not set";
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/proc/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- /proc/meminfo ----

struct MeminfoCase {
  const char* file;
  // The rows below are positional, so a field added or moved here shifts the meaning of the
  // numbers in all of them. The figures are in kB, the unit that the kernel prints.
  std::uint64_t memTotal, memFree, memAvailable, buffers, cached, swapTotal, commitLimit,
      committedAS, sReclaimable, sUnreclaim, kernelStack, pageTables;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const MeminfoCase& c, std::ostream* out) { *out << '"' << (c.file != nullptr ? c.file : "") << '"'; }

class MeminfoTest : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(MeminfoTest, ParsesTheFieldsThatAreThere) {
  const MeminfoCase& c = GetParam();
  // The fixture's string is destroyed at the end of this statement. That is fine here because the
  // fields compared below are numbers and not views into the text.
  const MeminfoKB m = parseMeminfo(fixture(c.file));
  EXPECT_EQ(orNone(m.memTotal), c.memTotal);
  EXPECT_EQ(orNone(m.memFree), c.memFree);
  EXPECT_EQ(orNone(m.memAvailable), c.memAvailable);
  EXPECT_EQ(orNone(m.buffers), c.buffers);
  EXPECT_EQ(orNone(m.cached), c.cached);
  EXPECT_EQ(orNone(m.swapTotal), c.swapTotal);
  EXPECT_EQ(orNone(m.commitLimit), c.commitLimit);
  EXPECT_EQ(orNone(m.committedAS), c.committedAS);
  EXPECT_EQ(orNone(m.sReclaimable), c.sReclaimable);
  EXPECT_EQ(orNone(m.sUnreclaim), c.sUnreclaim);
  EXPECT_EQ(orNone(m.kernelStack), c.kernelStack);
  EXPECT_EQ(orNone(m.pageTables), c.pageTables);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MeminfoTest,
    ::testing::Values(
        MeminfoCase{"meminfo_valid", 16318480, 9123456, 12345678, 234567, 3456789, 2097148,
                    10256388, 8765432, 345678, 111111, 16384, 45678},
        // Kernels before 3.14 have no MemAvailable.
        MeminfoCase{"meminfo_no_memavailable", 4046060, 123456, kNone, 65432, 1234567, 0, 2023028,
                    3456789, kNone, kNone, kNone, kNone},
        // Cut inside a number: the cut figure is not taken.
        MeminfoCase{"meminfo_partial", 16318480, 9123456, kNone, kNone, kNone, kNone, kNone, kNone,
                    kNone, kNone, kNone, kNone},
        MeminfoCase{"meminfo_garbage", kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                    kNone, kNone, kNone, kNone}),
    [](const auto& info) { return std::string(info.param.file); });

TEST(MeminfoText, EmptyAndBinaryTextGiveNothing) {
  // The explicit length 3 is needed for the NUL bytes: without it the string would end at the
  // first one and merely repeat the empty case. The last text has separators but no key and no
  // number.
  for (const std::string& text : {std::string(), std::string("\0\0\0", 3), std::string(":::\n\n")}) {
    const MeminfoKB m = parseMeminfo(text);
    EXPECT_FALSE(m.memTotal.has_value());
    EXPECT_FALSE(m.committedAS.has_value());
  }
}

// ---- /proc/self/status ----

struct StatusCase {
  const char* file;
  // Positional like the meminfo fields, and in kB as well; kNone marks a line that the file lacks.
  std::uint64_t vmSize, vmHWM, vmRSS, vmData, vmStk, vmPTE;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << '"' << (c.file != nullptr ? c.file : "") << '"'; }

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, ParsesTheVmLines) {
  const StatusCase& c = GetParam();
  const ProcStatusKB s = parseProcStatus(fixture(c.file));
  EXPECT_EQ(orNone(s.vmSize), c.vmSize);
  EXPECT_EQ(orNone(s.vmHWM), c.vmHWM);
  EXPECT_EQ(orNone(s.vmRSS), c.vmRSS);
  EXPECT_EQ(orNone(s.vmData), c.vmData);
  EXPECT_EQ(orNone(s.vmStk), c.vmStk);
  EXPECT_EQ(orNone(s.vmPTE), c.vmPTE);
}

// A kernel thread has no user address space, so the kernel prints no Vm lines for it. That is a
// regular status file, and the parser answers it with empty fields rather than zeros.
INSTANTIATE_TEST_SUITE_P(
    Files, StatusTest,
    ::testing::Values(StatusCase{"status_valid", 120000, 65536, 40960, 70000, 132, 180},
                      StatusCase{"status_kernel_thread", kNone, kNone, kNone, kNone, kNone, kNone},
                      StatusCase{"status_garbage", kNone, kNone, kNone, kNone, kNone, kNone}),
    [](const auto& info) { return std::string(info.param.file); });

// ---- /proc/self/stat ----

struct StatCase {
  const char* file;
  // Field 22 of the stat line: the process's start, counted in clock ticks since boot.
  std::uint64_t startTicks;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const StatCase& c, std::ostream* out) { *out << '"' << (c.file != nullptr ? c.file : "") << '"'; }

class StatTest : public ::testing::TestWithParam<StatCase> {};

// The process name, field 2, stands in parentheses and may itself contain blanks and ')', so
// counting blanks from the start of the line would go astray. Counted from the last ')', the state
// is the first field and the start time the twentieth.
TEST_P(StatTest, FindsStartTimeAfterTheLastParenthesis) {
  EXPECT_EQ(orNone(parseStatStartTimeTicks(fixture(GetParam().file))), GetParam().startTicks);
}

INSTANTIATE_TEST_SUITE_P(Files, StatTest,
                         ::testing::Values(StatCase{"stat_valid", 41638},
                                           // name "a) b (c) d)": blanks and ')' inside
                                           StatCase{"stat_name_with_parens", 987654321},
                                           StatCase{"stat_truncated", kNone},
                                           StatCase{"stat_garbage", kNone}),
                         [](const auto& info) { return std::string(info.param.file); });

// ---- the small files, one number or two ----

struct TextCase {
  // One struct serves the three suites whose parsers take a short text and give one number. The
  // name becomes the test's suffix, so it must be unique within its suite.
  const char* name;
  const char* text;
  std::uint64_t expected;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class LoadavgTest : public ::testing::TestWithParam<TextCase> {};
// The fourth field holds the runnable and the existing threads, so "2/227" has to give 227 and not
// 2.
TEST_P(LoadavgTest, ParsesThreadsAfterTheSlash) {
  EXPECT_EQ(orNone(parseLoadavgThreads(GetParam().text)), GetParam().expected);
}
// The failing rows keep a wrong shape from passing as a figure: with nothing after the slash the
// result is missing rather than 0, and without a slash the 227 is not taken although it is a valid
// number.
INSTANTIATE_TEST_SUITE_P(Cases, LoadavgTest,
                         ::testing::Values(TextCase{"idle", "0.89 0.30 0.12 2/227 5773\n", 227},
                                           TextCase{"busy", "12.00 8.50 3.25 17/104857 99\n", 104857},
                                           TextCase{"cut_after_the_slash", "0.89 0.30 0.12 2/", kNone},
                                           TextCase{"no_slash", "0.89 0.30 0.12 227 5773\n", kNone},
                                           TextCase{"two_fields", "0.89 0.30\n", kNone},
                                           TextCase{"letters", "a b c d/e f\n", kNone},
                                           TextCase{"empty", "", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

class FileNrTest : public ::testing::TestWithParam<TextCase> {};
// A sign is not accepted: "-1" has to give no value, since converted to an unsigned number it
// would become an enormous count.
TEST_P(FileNrTest, ParsesTheFirstField) {
  EXPECT_EQ(orNone(parseFileNrAllocated(GetParam().text)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, FileNrTest,
                         ::testing::Values(TextCase{"tabs", "195\t0\t9223372036854775807\n", 195},
                                           TextCase{"blanks", "8 0 100\n", 8},
                                           TextCase{"letter", "x\t0\t1\n", kNone},
                                           TextCase{"negative", "-1\t0\n", kNone},
                                           TextCase{"empty", "", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

class CgroupLimitTest : public ::testing::TestWithParam<TextCase> {};
// There are three outcomes to keep apart: a number of bytes, kNoCgroupLimit for a group without a
// limit, and an empty optional for text that is neither.
TEST_P(CgroupLimitTest, ParsesBytesAndNoLimit) {
  EXPECT_EQ(orNone(parseCgroupLimitBytes(GetParam().text)), GetParam().expected);
}
// Numbers from 2^62 upwards mean no limit, and one byte less is still a limit. A threshold is used
// because v1's figure depends on the page size: it is 2^63 - 4096 with 4 KiB pages and 2^63 -
// 65536 with 64 KiB pages, both well above 2^62. "maximum" shows that "max" has to be the whole
// word.
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupLimitTest,
    ::testing::Values(TextCase{"bytes", "536870912\n", 536870912},
                      TextCase{"max", "max\n", kNoCgroupLimit},
                      TextCase{"max_without_line_end", "max", kNoCgroupLimit},
                      // v1's "unlimited" is the largest page multiple below 2^63
                      TextCase{"v1_unlimited", "9223372036854771712\n", kNoCgroupLimit},
                      TextCase{"two_to_the_62", "4611686018427387904\n", kNoCgroupLimit},
                      TextCase{"just_below_two_to_the_62", "4611686018427387903\n",
                               4611686018427387903},
                      TextCase{"maximum", "maximum\n", kNone},
                      TextCase{"with_a_unit", "12 kB\n", kNone}, TextCase{"empty", "", kNone},
                      TextCase{"beyond_64_bits", "99999999999999999999\n", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatFieldCase {
  const char* name;
  const char* text;
  const char* key;
  std::uint64_t expected;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const StatFieldCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
class CgroupStatTest : public ::testing::TestWithParam<StatFieldCase> {};
// The key has to fill the line from its start to the blank. A plain substring search for
// "inactive_file" would also hit "total_inactive_file 7" and "inactive_file_x 9", giving 7 where 1
// is right and 9 where there is no such field.
TEST_P(CgroupStatTest, FindsTheWholeKey) {
  EXPECT_EQ(orNone(parseCgroupStatField(GetParam().text, GetParam().key)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupStatTest,
    ::testing::Values(
        StatFieldCase{"after_other_keys", "anon 1\nactive_file 2\ninactive_file 3\n",
                      "inactive_file", 3},
        StatFieldCase{"v1_total_after_the_plain_key", "inactive_file 1\ntotal_inactive_file 7\n",
                      "total_inactive_file", 7},
        StatFieldCase{"plain_key_after_the_total", "total_inactive_file 7\ninactive_file 1\n",
                      "inactive_file", 1},
        StatFieldCase{"longer_key", "inactive_file_x 9\n", "inactive_file", kNone},
        StatFieldCase{"not_a_number", "inactive_file x\n", "inactive_file", kNone},
        StatFieldCase{"empty", "", "inactive_file", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- /proc/self/cgroup ----

struct MembershipCase {
  // The expected paths are those of the cgroup inside its hierarchy, not folders in the file
  // system; MountChooserTest covers the step from one to the other.
  const char* name;
  const char* text;
  const char* v1Memory;  // nullptr: none
  const char* v2;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const MembershipCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
class ProcSelfCgroupTest : public ::testing::TestWithParam<MembershipCase> {};
TEST_P(ProcSelfCgroupTest, FindsTheMemoryPaths) {
  const CgroupMembership m = parseProcSelfCgroup(GetParam().text);
  if (GetParam().v1Memory == nullptr) {
    EXPECT_FALSE(m.v1MemoryPath.has_value());
  } else {
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(m.v1MemoryPath.has_value());
    EXPECT_EQ(*m.v1MemoryPath, GetParam().v1Memory);
  }
  if (GetParam().v2 == nullptr) {
    EXPECT_FALSE(m.v2Path.has_value());
  } else {
    ASSERT_TRUE(m.v2Path.has_value());
    EXPECT_EQ(*m.v2Path, GetParam().v2);
  }
}
// A line reads "id:controllers:path", and v2's has id 0 and no controllers. The path is all that
// follows the second colon, so "/job:7" keeps its own colon. The controller list is compared item
// by item: "cpu,memory,pids" matches, while "memoryx" and the named hierarchy "name=memory" do
// not. A path without a leading slash, as in "0::relative", is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcSelfCgroupTest,
    ::testing::Values(MembershipCase{"v2_only", "0::/user.slice/a.service\n", nullptr,
                                     "/user.slice/a.service"},
                      MembershipCase{"v1_memory_and_v2",
                                     "9:name=systemd:/\n4:memory:/process_api/2e95\n1:cpu:/\n0::/\n",
                                     "/process_api/2e95", "/"},
                      MembershipCase{"memory_among_controllers", "5:cpu,memory,pids:/job:7\n",
                                     "/job:7", nullptr},
                      MembershipCase{"names_like_memory", "4:memoryx:/a\n3:name=memory:/b\n",
                                     nullptr, nullptr},
                      MembershipCase{"malformed_lines", "garbage\n1:memory\n0::relative\n",
                                     nullptr, nullptr},
                      MembershipCase{"empty", "", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- /proc/self/mountinfo ----

struct MountLineCase {
  const char* name;
  const char* line;
  bool parses;
  // kNone together with parses set to true means a well-formed line for a mount that is of no use
  // here, such as ext4 or another controller. A line that can't be split has parses set to false.
  CgroupMountKind kind;
  const char* root;
  const char* mountPoint;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const MountLineCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
class MountinfoLineTest : public ::testing::TestWithParam<MountLineCase> {};
TEST_P(MountinfoLineTest, Parses) {
  const MountLineCase& c = GetParam();
  const auto entry = parseMountinfoLine(c.line);
  ASSERT_EQ(entry.has_value(), c.parses);
  // Nothing more can be compared for a rejected line: entry is empty and must not be dereferenced.
  if (!c.parses) return;
  EXPECT_EQ(entry->kind, c.kind);
  EXPECT_EQ(entry->root, c.root);
  EXPECT_EQ(entry->mountPoint, c.mountPoint);
}
// The number of optional fields such as "shared:5 master:2" varies, so the file system type can't
// be found by counting from the left; it follows the lone "-". Root and mount point are the fourth
// and fifth fields, "/d" and "/sys/fs/cgroup/cpu,memory" in the second row. Whether a v1 mount has
// the memory controller shows in the options at the end of the line, where "name=memory" again
// does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountinfoLineTest,
    ::testing::Values(
        MountLineCase{"v1_memory", "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory",
                      true, CgroupMountKind::kV1Memory, "/", "/sys/fs/cgroup/memory"},
        MountLineCase{"v1_memory_with_optional_fields", "33 32 0:30 /d /sys/fs/cgroup/cpu,memory rw shared:5 master:2 - cgroup cg "
                      "rw,cpu,memory",
                      true, CgroupMountKind::kV1Memory, "/d", "/sys/fs/cgroup/cpu,memory"},
        MountLineCase{"v2", "30 22 0:26 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw,nsdelegate",
                      true, CgroupMountKind::kV2, "/", "/sys/fs/cgroup"},
        MountLineCase{"v1_other_controller", "34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct", true,
                      CgroupMountKind::kNone, "/", "/sys/fs/cgroup/cpuacct"},
        MountLineCase{"v1_named_memory", "41 32 0:38 / /x rw - cgroup cgroup rw,name=memory", true,
                      CgroupMountKind::kNone, "/", "/x"},
        MountLineCase{"not_a_cgroup", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true, CgroupMountKind::kNone,
                      "/", "/"},
        MountLineCase{"no_separator", "36 32 0:33 / /sys/fs/cgroup/memory rw cgroup cgroup rw,memory", false,
                      CgroupMountKind::kNone, "", ""},  // no "-" separator
        MountLineCase{"cut_short", "36 32 0:33 /", false, CgroupMountKind::kNone, "", ""},
        MountLineCase{"empty", "", false, CgroupMountKind::kNone, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnescapeCase {
  const char* name;
  const char* escaped;
  const char* plain;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const UnescapeCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
class UnescapeTest : public ::testing::TestWithParam<UnescapeCase> {};
// mountinfo writes blanks, tabs, line ends and backslashes as a backslash and three octal digits.
// \040 is 4 * 8 = 32, a blank, and \134 is 64 + 24 + 4 = 92, the backslash itself. A backslash
// that is not followed by three octal digits is copied as it stands, so "\04" at the end and
// "\999" come through unchanged.
TEST_P(UnescapeTest, UndoesOctalEscapes) {
  char out[64];
  ASSERT_TRUE(unescapeMountPath(GetParam().escaped, out, sizeof out));
  EXPECT_STREQ(out, GetParam().plain);
}
INSTANTIATE_TEST_SUITE_P(Cases, UnescapeTest,
                         ::testing::Values(UnescapeCase{"plain", "/sys/fs/cgroup", "/sys/fs/cgroup"},
                                           UnescapeCase{"blank", "/mnt/my\\040cgroup", "/mnt/my cgroup"},
                                           UnescapeCase{"tab_and_backslash", "/a\\011b\\134c",
                                                        "/a\tb\\c"},
                                           UnescapeCase{"cut_escape_kept", "/short\\04", "/short\\04"},
                                           UnescapeCase{"not_octal_kept", "/x\\999", "/x\\999"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Unescape, FailsWhenTheOutputDoesNotFit) {
  char out[8];
  // Seven characters and the NUL fill the 8 bytes exactly; the eighth character of the next path
  // leaves no room for the NUL.
  EXPECT_TRUE(unescapeMountPath("/abcdef", out, sizeof out));
  EXPECT_FALSE(unescapeMountPath("/abcdefg", out, sizeof out));
}

// path is the cgroup's path as /proc/self/cgroup gives it, and mountinfo is the whole text, which
// may hold several lines.
struct ChooserCase {
  const char* name;
  CgroupMountKind kind;
  const char* path;
  const char* mountinfo;
  const char* folder;  // nullptr: none found
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const ChooserCase& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }
class MountChooserTest : public ::testing::TestWithParam<ChooserCase> {};
TEST_P(MountChooserTest, PlacesTheCgroupBelowItsMount) {
  const ChooserCase& c = GetParam();
  // The order matters: the chooser first learns what it is looking for, then sees the mounts, and
  // is asked for the folder last, because a later mount may suit better than an earlier one.
  CgroupMountChooser chooser(c.kind, c.path);
  chooser.considerAll(c.mountinfo);
  char folder[256];
  // Fatal, so that folder, which is not initialised, is compared only when the chooser has filled
  // it as expected.
  ASSERT_EQ(chooser.folder(folder, sizeof folder), c.folder != nullptr);
  if (c.folder != nullptr) {
    EXPECT_STREQ(folder, c.folder);
  }
}
// The part of the path below the mount's root is appended to the mount point: path "/b/c" with
// root "/b" mounted on "/m2" gives "/m2/c", although "/m1" is listed first. A root equal to the
// path adds nothing. Roots match by whole components, so "/ab" does not hold "/abc/d"; with no
// better mount, the result is the mount point "/m1" itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountChooserTest,
    ::testing::Values(
        ChooserCase{"v1_root_mount", CgroupMountKind::kV1Memory, "/process_api/2e95",
                    "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
                    "/sys/fs/cgroup/memory/process_api/2e95"},
        ChooserCase{"v1_group_mounted_as_root", CgroupMountKind::kV1Memory, "/docker/abc",
                    "36 32 0:33 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
                    "/sys/fs/cgroup/memory"},
        ChooserCase{"v1_prefers_the_mount_holding_the_path", CgroupMountKind::kV1Memory, "/b/c",
                    "1 0 0:33 /a /m1 rw - cgroup cgroup rw,memory\n"
                    "2 0 0:33 /b /m2 rw - cgroup cgroup rw,memory\n",
                    "/m2/c"},
        ChooserCase{"root_is_not_a_prefix_by_name", CgroupMountKind::kV1Memory, "/abc/d",
                    "1 0 0:33 /ab /m1 rw - cgroup cgroup rw,memory\n", "/m1"},
        ChooserCase{"v2_root_path", CgroupMountKind::kV2, "/",
                    "30 22 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/sys/fs/cgroup"},
        ChooserCase{"v2_escaped_mount_point", CgroupMountKind::kV2, "/app",
                    "30 22 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n", "/mnt/c g/app"},
        ChooserCase{"v2_wanted_v1_mounted", CgroupMountKind::kV2, "/",
                    "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n", nullptr},
        ChooserCase{"nothing_mounted", CgroupMountKind::kV1Memory, "/",
                    "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- figures derived from the files ----

TEST(DerivedFigures, AvailableFallsBackToFreePlusBuffersPlusCached) {
  MeminfoKB m;
  // With no field set there is nothing to add up, and the result is empty rather than 0.
  EXPECT_FALSE(availableKB(m).has_value());
  m.memFree = 100;
  m.buffers = 20;
  m.cached = 3;
  EXPECT_EQ(availableKB(m), 123u);
  // The kernel's own estimate wins as soon as it is there, even though 99 is less than the sum of
  // 123.
  m.memAvailable = 99;
  EXPECT_EQ(availableKB(m), 99u);
}

// The performance figures of a meminfo fixture, in pages. Each fixture has a
// non-zero Buffers line, so the system cache shows whether it was counted.
struct MeminfoPagesCase {
  const char* name;
  const char* file;
  std::uint64_t pageSizeBytes;
  // All five are counts of pages of pageSizeBytes, whereas the fixture's figures are in kB.
  std::uint64_t commitTotal, systemCache, kernelPaged, kernelNonpaged, kernelTotal;
};

void PrintTo(const MeminfoPagesCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
class MeminfoPagesTest : public ::testing::TestWithParam<MeminfoPagesCase> {};

TEST_P(MeminfoPagesTest, GivesThePerformanceFiguresInWholePages) {
  const MeminfoPagesCase& c = GetParam();
  const MeminfoKB meminfo = parseMeminfo(fixture(c.file));
  ASSERT_GT(meminfo.buffers.value_or(0), 0u) << c.file << ": the fixture needs Buffers";
  const MeminfoPages pages = meminfoPages(meminfo, c.pageSizeBytes);
  EXPECT_EQ(pages.commitTotal, c.commitTotal);
  // The kB figures are added before the division: (234567 + 3456789) / 4 is 922839, while rounding
  // Buffers and Cached down separately would give 58641 + 864197 = 922838.
  EXPECT_EQ(pages.systemCache, c.systemCache);
  EXPECT_EQ(pages.kernelPaged, c.kernelPaged);
  EXPECT_EQ(pages.kernelNonpaged, c.kernelNonpaged);
  // The total is the sum of the two rounded parts, so the three figures agree with each other.
  // With 64 KiB pages it is 5401 + 2705 = 8106; dividing the sum of the kB figures, 518851 / 64,
  // would give 8107.
  EXPECT_EQ(pages.kernelTotal, c.kernelTotal);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MeminfoPagesTest,
    ::testing::Values(
        // Committed_AS 8765432 kB; Buffers 234567 + Cached 3456789 kB;
        // SReclaimable 345678 kB; SUnreclaim 111111 + KernelStack 16384 +
        // PageTables 45678 kB. Quarter pages are dropped.
        MeminfoPagesCase{"valid_4_KB_pages", "meminfo_valid", 4096, 2191358, 922839, 86419, 43293,
                         129712},
        MeminfoPagesCase{"valid_64_KB_pages", "meminfo_valid", 65536, 136959, 57677, 5401, 2705,
                         8106},
        // An old kernel's file: no slab, stack or page-table lines.
        MeminfoPagesCase{"no_kernel_lines", "meminfo_no_memavailable", 4096, 864197, 324999, 0, 0,
                         0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommitCase {
  std::uint64_t mode;  // kNone: the file could not be read
  std::uint64_t expectedKB;
};

void PrintTo(const CommitCase& c, std::ostream* out) { *out << "mode " << c.mode; }
// The unread case needs a name of its own, as kNone would otherwise appear in the listing as a
// twenty-digit mode.
std::string commitCaseName(const ::testing::TestParamInfo<CommitCase>& info) {
  return info.param.mode == kNone ? std::string("mode_unread")
                                  : "mode_" + std::to_string(info.param.mode);
}
class CommitLimitTest : public ::testing::TestWithParam<CommitCase> {};
TEST_P(CommitLimitTest, DependsOnTheOvercommitMode) {
  MeminfoKB m;
  m.memTotal = 1000;
  m.swapTotal = 200;
  // Differs from memTotal + swapTotal = 1200 on purpose, so the result tells which source was
  // used.
  m.commitLimit = 700;
  const OptU64 mode = GetParam().mode == kNone ? OptU64() : OptU64(GetParam().mode);
  EXPECT_EQ(orNone(commitLimitKB(m, mode)), GetParam().expectedKB);
}
// In mode 2 the kernel enforces CommitLimit, so 700 is the answer. In modes 0 and 1 that limit
// does not bind, and memory plus swap, 1000 + 200, is given. A mode that could not be read is
// treated like those two.
INSTANTIATE_TEST_SUITE_P(Modes, CommitLimitTest,
                         ::testing::Values(CommitCase{0, 1200}, CommitCase{1, 1200},
                                           CommitCase{2, 700}, CommitCase{kNone, 1200}),
                         commitCaseName);

struct PhysicalCase {
  const char* name;
  // In MiB, like total and available; the test body multiplies by kMiB to get the bytes that the
  // function works in.
  std::uint64_t limit, usage, inactiveFile;
  std::uint64_t total, available;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const PhysicalCase& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }
class CgroupPhysicalTest : public ::testing::TestWithParam<PhysicalCase> {};
TEST_P(CgroupPhysicalTest, LimitsTheMachineFigures) {
  const PhysicalCase& c = GetParam();
  constexpr std::uint64_t kMiB = 1 << 20;
  // The machine has 16384 MiB in total and 8192 MiB available in every row.
  const PhysicalBytes machine{16384 * kMiB, 8192 * kMiB};
  const PhysicalBytes result =
      limitPhysicalByCgroup(machine, CgroupMemoryBytes{c.limit * kMiB, c.usage * kMiB, c.inactiveFile * kMiB});
  EXPECT_EQ(result.total, c.total * kMiB);
  EXPECT_EQ(result.available, c.available * kMiB);
}
// Inactive file cache can be reclaimed, so it does not count as used: 512 - (200 - 50) = 362. The
// result is capped by the machine's own figure, as 12000 - 100 = 11900 exceeds 8192. Both
// subtractions stop at 0 instead of wrapping around: 600 - 10 exceeds the limit of 512 and leaves
// 0, and 10 - 50 counts as no use at all. A limit at or above the machine's total is ignored,
// usage included.
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupPhysicalTest,
    ::testing::Values(
        PhysicalCase{"limit_below_total", 512, 200, 50, 512, 362},
        PhysicalCase{"machine_has_less_left", 12000, 100, 0, 12000, 8192},
        PhysicalCase{"over_the_limit_clamps_at_0", 512, 600, 10, 512, 0},
        PhysicalCase{"inactive_above_usage", 512, 10, 50, 512, 512},
        PhysicalCase{"limit_at_total_is_no_limit", 16384, 100, 0, 16384, 8192},
        // No limit: the cgroup's own use does not cut the machine's available.
        PhysicalCase{"limit_at_total_with_much_in_use", 16384, 10000, 0, 16384, 8192},
        PhysicalCase{"limit_above_total", 32768, 100, 0, 16384, 8192}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CgroupPhysical, NoCgroupKeepsTheMachineFigures) {
  const PhysicalBytes result = limitPhysicalByCgroup(PhysicalBytes{1000, 400}, std::nullopt);
  EXPECT_EQ(result.total, 1000u);
  EXPECT_EQ(result.available, 400u);
  // A default-constructed value has to mean "no limit"; a limit taken as 0 would bring both
  // figures down to 0.
  const PhysicalBytes unlimited = limitPhysicalByCgroup(PhysicalBytes{1000, 400}, CgroupMemoryBytes{});
  EXPECT_EQ(unlimited.total, 1000u);
  EXPECT_EQ(unlimited.available, 400u);
}

TEST(ParseU64, RejectsOverflowAndTakesTheLargestValue) {
  std::string_view text = "18446744073709551615 rest";
  std::uint64_t value = 0;
  ASSERT_TRUE(parseU64(text, &value));
  EXPECT_EQ(value, UINT64_MAX);
  // On success the digits are taken off the front of text, so a caller can go on parsing with what
  // is left.
  EXPECT_EQ(text, " rest");
  // The two failures overflow at different steps. Here 1844674407370955161 * 10 still fits and
  // adding the 6 goes past the maximum; in the next text the prefix ends in 2, and the
  // multiplication by 10 is already too much.
  std::string_view tooBig = "18446744073709551616";
  EXPECT_FALSE(parseU64(tooBig, &value));
  std::string_view tooBigBeforeTheLastDigit = "18446744073709551620";
  EXPECT_FALSE(parseU64(tooBigBeforeTheLastDigit, &value));
  std::string_view none = "  x";
  EXPECT_FALSE(parseU64(none, &value));
}

// ---- signatures ----

struct SignatureCase {
  const char* name;
  // The function under test is part of the row, so one test body serves all four signature checks.
  bool (*signature)(std::string_view text);
  const char* text;  // or, with fromFixture, the fixture's name
  // The expected answer: true when the text has the form that the kernel gives to this particular
  // file.
  bool kernels;
  bool fromFixture = false;
};
void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, TellsTheKernelsTextFromAnyOther) {
  const SignatureCase& c = GetParam();
  // Both branches produce a std::string, which lives until the end of the full expression, so the
  // view passed to the signature stays valid during the call.
  EXPECT_EQ(c.signature(c.fromFixture ? fixture(c.text) : std::string(c.text)), c.kernels);
}

// Each check gets a genuine text and some near misses. A valid file of another kind is refused,
// and so is a bare "2". "Name:" alone does not make a status file, loadavg has to be a single line
// with a slash in its fourth field, and file-nr needs tabs between its numbers and a third number
// after the second tab.
INSTANTIATE_TEST_SUITE_P(
    Files, SignatureTest,
    ::testing::Values(
        SignatureCase{"meminfo", &looksLikeMeminfo, "meminfo_valid", true, true},
        SignatureCase{"meminfo_number", &looksLikeMeminfo, "2\n", false},
        SignatureCase{"meminfo_empty", &looksLikeMeminfo, "", false},
        SignatureCase{"meminfo_status", &looksLikeMeminfo, "status_valid", false, true},
        SignatureCase{"status", &looksLikeProcStatus, "status_valid", true, true},
        SignatureCase{"status_meminfo", &looksLikeProcStatus, "meminfo_valid", false, true},
        SignatureCase{"status_name_only", &looksLikeProcStatus, "Name:\tdb\nrows: 7\n", false},
        SignatureCase{"loadavg", &looksLikeLoadavg, "0.52 0.58 10.59 2/345 6789\n", true},
        SignatureCase{"loadavg_number", &looksLikeLoadavg, "2\n", false},
        SignatureCase{"loadavg_two_lines", &looksLikeLoadavg, "0.52 0.58 0.59 2/345 6789\n1\n", false},
        SignatureCase{"loadavg_no_slash", &looksLikeLoadavg, "0.52 0.58 0.59 2 345 6789\n", false},
        SignatureCase{"file_nr", &looksLikeFileNr, "4064\t0\t9223372036854775807\n", true},
        SignatureCase{"file_nr_number", &looksLikeFileNr, "2\n", false},
        SignatureCase{"file_nr_blanks", &looksLikeFileNr, "4064 0 922\n", false},
        SignatureCase{"file_nr_cut", &looksLikeFileNr, "4064\t0\t", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_counters
}  // namespace zema
