/*
 * Tests the file-reading helpers on real files, some written into a temporary folder and some
 * supplied by the running kernel under /proc. The first half covers functions that are given a
 * path on each call: reading a whole file, joining paths, streaming lines and counting folders
 * named by digits. The second half covers KeptFile, which is constructed once and read repeatedly,
 * and checks that it copes with changed content, a file that appears late, a closed descriptor and
 * a fork. ScratchFolder, defined in the first half, serves both.
 */
#include "ZEMACommon/os/linux/ProcFiles.h"
#include "support/NumericFolders.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>
#include <string>
#include <vector>

namespace zema {
namespace linux_counters {
namespace {

// A scratch folder for the test, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp overwrites the X's with the unique part of the name, so it needs a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/zema_procfiles_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchFolder() {
    // Goes backwards through the creation order, so anything made inside a folder is removed
    // before that folder. The scratch folder comes last because rmdir works on an empty folder
    // only.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::remove(it->c_str());
    ::rmdir(path_.c_str());
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string file = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content has reached the
    // file before the test reads it. Writing an existing name truncates that file rather than
    // replacing it, which a descriptor already open on it will see.
    std::ofstream(file, std::ios::binary) << content;
    made_.push_back(file);
    return file;
  }
  void mkdir(const std::string& name) {
    const std::string folder = path_ + "/" + name;
    // A fatal assertion returns from the function it stands in, so this one must return void; a
    // folder that could not be made is then not recorded for removal.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    made_.push_back(folder);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> made_;
};

TEST(ReadTextFile, ReadsAWholeFileAndEndsItWithNul) {
  ScratchFolder scratch;
  const std::string file = scratch.write("small", "MemTotal: 1 kB\nMemFree: 2 kB\n");
  char buffer[64];
  bool ok = false;
  const std::string_view text = readTextFile(file.c_str(), buffer, sizeof buffer, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "MemTotal: 1 kB\nMemFree: 2 kB\n");
  EXPECT_EQ(buffer[text.size()], '\0');
}

TEST(ReadTextFile, CutsALongFileAfterItsLastWholeLine) {
  ScratchFolder scratch;
  const std::string file = scratch.write("long", "aaaa 1\nbbbb 2\ncccc 333333\n");
  char buffer[20];  // holds 19 bytes: "aaaa 1\nbbbb 2\ncccc "
  bool ok = false;
  const std::string_view text = readTextFile(file.c_str(), buffer, sizeof buffer, &ok);
  // A cut still counts as success. The unfinished "cccc " is dropped, so a caller can't take the
  // first digits of a number for the whole of it.
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "aaaa 1\nbbbb 2\n");
}

TEST(ReadTextFile, FailsOnAMissingFile) {
  // The buffer and ok start with the opposite of what is expected, which shows that a failed read
  // resets both.
  char buffer[16] = "stale";
  bool ok = true;
  const std::string_view text = readTextFile("/nonexistent/zema/file", buffer, sizeof buffer, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(buffer[0], '\0');
}

TEST(ReadTextFile, ReadsTheKernelsFiles) {
  char buffer[8192];
  bool ok = false;
  const std::string_view text = readTextFile("/proc/self/status", buffer, sizeof buffer, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(text.find("VmRSS:"), std::string_view::npos);
  EXPECT_EQ(text.back(), '\n');
}

struct JoinCase {
  const char* name;
  std::string_view first, second, third;
  bool fits;
  const char* joined;
};

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

// An 8-byte buffer: 7 characters and the NUL.
TEST_P(JoinPathTest, JoinsThePartsWhenTheyFitWithTheirNul) {
  const JoinCase& c = GetParam();
  char out[8];
  // The filler keeps a result that was not written from passing by chance, above all the empty
  // string that the failing cases expect.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(joinPath({c.first, c.second, c.third}, out, sizeof out), c.fits);
  EXPECT_STREQ(out, c.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, JoinPathTest,
    ::testing::Values(JoinCase{"folder_and_name", "/a", "/", "b", true, "/a/b"},
                      JoinCase{"empty_root", "", "/proc", "", true, "/proc"},
                      JoinCase{"exactly_full", "/abc", "de", "f", true, "/abcdef"},
                      JoinCase{"one_too_many", "/abc", "de", "fg", false, ""},
                      JoinCase{"too_long_first", "/abcdefgh", "", "", false, ""},
                      JoinCase{"all_empty", "", "", "", true, ""}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

std::vector<std::string> allLines(const char* path, bool* read) {
  std::vector<std::string> lines;
  *read = forEachFileLine(
      path,
      [](void* context, std::string_view line) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(line);
        return true;
      },
      &lines);
  return lines;
}

TEST(ForEachFileLine, StreamsLinesAcrossBufferBoundariesAndSkipsOverlongOnes) {
  ScratchFolder scratch;
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {  // about 30 KiB, several buffers' worth
    expected.push_back("line " + std::to_string(i) + " of the file");
    content += expected.back() + "\n";
    if (i == 700) content += std::string(10000, 'L') + "\n";  // longer than the buffer
  }
  content += "last line without newline";
  expected.push_back("last line without newline");
  const std::string file = scratch.write("lines", content);
  bool read = false;
  EXPECT_EQ(allLines(file.c_str(), &read), expected);
  EXPECT_TRUE(read);
}

TEST(ForEachFileLine, StopsWhenTheVisitorSaysSo) {
  ScratchFolder scratch;
  const std::string file = scratch.write("three", "a\nb\nc\n");
  int seen = 0;
  EXPECT_TRUE(forEachFileLine(
      file.c_str(),
      [](void* context, std::string_view line) {
        ++*static_cast<int*>(context);
        // Returning false at "b" ends the walk after two lines. Stopping early is still a
        // successful read, unlike the missing file below.
        return line != "b";
      },
      &seen));
  EXPECT_EQ(seen, 2);
  bool read = true;
  EXPECT_TRUE(allLines("/nonexistent/zema/file", &read).empty());
  EXPECT_FALSE(read);
}

TEST(CountNumericEntries, CountsFoldersNamedByDigitsOnly) {
  ScratchFolder scratch;
  for (const char* name : {"abc", "1a", "a1", "self"}) scratch.mkdir(name);
  // More entries than one getdents64 buffer holds.
  for (int pid = 1; pid <= 1000; ++pid) scratch.mkdir(std::to_string(pid * 7));
  EXPECT_EQ(zema::testing::numericFolders(scratch.path().c_str()), 1000);
  EXPECT_EQ(zema::testing::numericFolders("/nonexistent/zema/folder"), -1);
}

TEST(CountNumericEntries, SeesThisProcessInProc) {
  EXPECT_GE(zema::testing::numericFolders("/proc"), 1);
  EXPECT_TRUE(fileExists(("/proc/" + std::to_string(::getpid())).c_str()));
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema

// --- Descriptors kept open -------------------------------------------------

namespace zema {
namespace linux_counters {
namespace {

// The leading line break in the search text keeps "PPid:" and "TracerPid:" from matching. The
// result, such as "Pid:\t42", has no line end and points into status, so it is good only while
// that buffer is unchanged.
std::string_view pidLine(std::string_view status) {
  const std::size_t at = status.find("\nPid:");
  if (at == std::string_view::npos) return {};
  const std::size_t end = status.find('\n', at + 1);
  return status.substr(at + 1, end - at - 1);
}

TEST(KeptFile, ReadsTheFileAfreshEachTime) {
  ScratchFolder scratch;
  scratch.write("memory.max", "max\n");
  KeptFile kept(scratch.path().c_str(), "memory.max");
  char buffer[64];
  bool ok = false;
  EXPECT_EQ(kept.read(buffer, sizeof buffer, &ok), "max\n");
  EXPECT_TRUE(ok);
  scratch.write("memory.max", "1048576\n");  // rewritten in place: the same file
  EXPECT_EQ(kept.read(buffer, sizeof buffer, &ok), "1048576\n");
  EXPECT_TRUE(ok);
}

TEST(KeptFile, FailsOnAMissingFileAndSucceedsOnceItExists) {
  ScratchFolder scratch;
  KeptFile kept(scratch.path().c_str(), "memory.max");
  char buffer[64];
  bool ok = true;
  EXPECT_TRUE(kept.read(buffer, sizeof buffer, &ok).empty());
  EXPECT_FALSE(ok);
  scratch.write("memory.max", "max\n");
  EXPECT_EQ(kept.read(buffer, sizeof buffer, &ok), "max\n");
  EXPECT_TRUE(ok);
}

TEST(KeptFile, OpensAgainWhenItsDescriptorWasClosedBehindItsBack) {
  KeptFile kept("/proc/loadavg");
  char buffer[256];
  bool ok = false;
  ASSERT_FALSE(kept.read(buffer, sizeof buffer, &ok).empty());
  // The host closes every descriptor it did not open.
  for (int fd = 3; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 && ::lseek(fd, 0, SEEK_CUR) != -1) {
      char path[64];
      char target[256];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      const ssize_t n = ::readlink(path, target, sizeof target - 1);
      // readlink writes no NUL, so the comparison takes its length from n.
      if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == "/proc/loadavg") ::close(fd);
    }
  }
  EXPECT_FALSE(kept.read(buffer, sizeof buffer, &ok).empty());
  EXPECT_TRUE(ok);
}

TEST(KeptFile, ReadsTheChildsOwnFileAfterFork) {
  // The kernel resolves /proc/self when the file is opened, so a descriptor inherited through fork
  // goes on showing the parent's status. The child therefore needs a fresh open to see its own.
  KeptFile kept("/proc/self/status");
  char buffer[4096];
  bool ok = false;
  // Copied into a string because the last read of the test reuses buffer.
  const std::string parentPid(pidLine(kept.read(buffer, sizeof buffer, &ok)));
  ASSERT_FALSE(parentPid.empty());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    char own[4096];
    bool readOk = false;
    const std::string_view line = pidLine(kept.read(own, sizeof own, &readOk));
    const std::string expected = "Pid:\t" + std::to_string(::getpid());
    // The child reports through the pipe because an assertion failing there would not reach the
    // parent's test result.
    const char verdict = readOk && line == expected ? 'y' : 'n';
    (void)!::write(ends[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(ends[1]);
  // If the child dies without writing, read meets the end of the pipe and returns 0, since the
  // parent has closed its own write end; the verdict then stays '?'.
  char verdict = '?';
  EXPECT_EQ(::read(ends[0], &verdict, 1), 1);
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'y') << "the child read its parent's status";
  // The parent's descriptor is untouched.
  EXPECT_EQ(pidLine(kept.read(buffer, sizeof buffer, &ok)), parentPid);
}

TEST(KeptFile, CountsTheNumericEntriesOfAKeptFolderEachTime) {
  ScratchFolder scratch;
  for (int i = 0; i < 10; ++i) scratch.mkdir(std::to_string(i));
  KeptFile kept(scratch.path().c_str());
  EXPECT_EQ(zema::testing::numericFolders(kept), 10);
  scratch.mkdir("10");
  // A folder's descriptor keeps its position after a listing, so the second count has to start
  // again from the beginning to arrive at 11.
  EXPECT_EQ(zema::testing::numericFolders(kept), 11);
  KeptFile missing("/nonexistent/zema/folder");
  EXPECT_EQ(zema::testing::numericFolders(missing), -1);
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema
