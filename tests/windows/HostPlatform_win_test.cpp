// The Win32 host layer: environment lookups, the standard handles, files
// opened for appending, and writes that fail without harm.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema::platform {
namespace {

// The environment belongs to the whole process, so a value left under this name would reach later
// tests; that is why its users remove it again.
constexpr const char* kVariable = "ZEMA_WINDOWS_TEST_VARIABLE";

class EnvironmentValueTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  // A null value deletes the variable. This also runs after a failed ASSERT has left the test body
  // early, so one length's value does not leak into the next case.
  void TearDown() override { SetEnvironmentVariableA(kVariable, nullptr); }
};

// Lengths around the first buffer's size and far beyond it, up to the
// largest value Windows allows (32,767 characters with the terminator).
TEST_P(EnvironmentValueTest, ComesBackWhole) {
  std::string value(GetParam(), 'x');
  // Index 0 becomes 'a', 97 'b', 194 'c', and the letters start over at 2,522 (26 * 97). A piece
  // lost or copied twice shifts them, which a string of equal characters would not show.
  for (std::size_t i = 0; i < value.size(); i += 97) {
    value[i] = static_cast<char>('a' + (i / 97) % 26);  // no two runs alike
  }
  ASSERT_TRUE(SetEnvironmentVariableA(kVariable, value.c_str()));
  const std::optional<std::string> read = environmentVariable(kVariable);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), value.size());
  EXPECT_EQ(*read, value);
}

// With its terminator, a value of 255 characters fills 256 bytes exactly, and one of 256 needs a
// byte more.
INSTANTIATE_TEST_SUITE_P(Lengths, EnvironmentValueTest,
                         ::testing::Values(1, 254, 255, 256, 257, 511, 4096, 32766),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // suffixes; 254 gives "254_bytes".
                           return std::to_string(info.param) + "_bytes";
                         });

TEST(EnvironmentVariable, UnsetIsNoValueAndEmptyIsAValue) {
  SetEnvironmentVariableA(kVariable, nullptr);
  EXPECT_FALSE(environmentVariable(kVariable).has_value());

  // GetEnvironmentVariableA returns 0 for an empty variable as well as for a missing one, and only
  // the last error tells them apart. A lookup that went by the length alone would fail here.
  ASSERT_TRUE(SetEnvironmentVariableA(kVariable, ""));
  const std::optional<std::string> empty = environmentVariable(kVariable);
  ASSERT_TRUE(empty.has_value()) << "an empty variable read as not set";
  EXPECT_EQ(*empty, "");
  SetEnvironmentVariableA(kVariable, nullptr);
}

TEST(StandardHandles, AreTheProcesssOwnAndNotOwned) {
  const OutputTarget out = standardOutput();
  const OutputTarget err = standardError();
  EXPECT_EQ(reinterpret_cast<HANDLE>(out.handle), GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_EQ(reinterpret_cast<HANDLE>(err.handle), GetStdHandle(STD_ERROR_HANDLE));
  // The whole process shares these handles, so a target for one of them must not claim the right
  // to close it.
  EXPECT_FALSE(out.owned);
  EXPECT_FALSE(err.owned);
}

// Binary mode keeps line ends untranslated, so the tests compare exact bytes. A file that cannot
// be opened reads as an empty string, the same as an empty file.
std::string fileText(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Gives each test a file of its own in the working directory, named after the running test. It is
// deleted before the test too, because text left by an interrupted run would otherwise stay in
// front of the appended text.
class AppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::string("zema-append-") + info->name() + ".txt";
    DeleteFileA(path_.c_str());
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }
  std::string path_;
};

TEST_F(AppendFileTest, CreatesTheFileAndWritesThePiecesInOrder) {
  const OutputTarget file = openForAppend(path_.c_str());
  ASSERT_NE(file.handle, -1);
  EXPECT_TRUE(file.owned);
  // The empty piece counts among the five but adds no bytes; it must neither end the write early
  // nor make it fail.
  const std::string_view pieces[] = {"12:00:00,", "", "ZEMAPCS:", "text", "\n"};
  EXPECT_TRUE(writeAll(file, pieces, 5, TargetCheck{}, StallWait::UpTo100Ms).ok);
  closeOutput(file);
  EXPECT_EQ(fileText(path_.c_str()), "12:00:00,ZEMAPCS:text\n");
}

TEST_F(AppendFileTest, KeepsWhatTheFileHeldAndSharesItWithOtherWriters) {
  {
    // The inner scope closes the stream, so these 7 bytes are in the file before the targets open
    // it.
    std::ofstream existing(path_, std::ios::binary);
    existing << "before\n";
  }
  const OutputTarget first = openForAppend(path_.c_str());
  const OutputTarget second = openForAppend(path_.c_str());  // shared for writing
  ASSERT_NE(first.handle, -1);
  ASSERT_NE(second.handle, -1);
  const std::string_view one[] = {"one", "\n"};
  const std::string_view two[] = {"two\n"};
  const std::string_view three[] = {"thr", "ee", "\n"};
  EXPECT_TRUE(writeAll(first, one, 2, TargetCheck{}, StallWait::UpTo100Ms).ok);
  // The file was 7 bytes long when both targets opened it and is 11 after "one\n". A write at the
  // position seen on opening would land on byte 7, so the end has to be found at the time of the
  // write.
  EXPECT_TRUE(writeAll(second, two, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);  // at the end, not over "one"
  EXPECT_TRUE(writeAll(first, three, 3, TargetCheck{}, StallWait::UpTo100Ms).ok);
  closeOutput(first);
  closeOutput(second);
  EXPECT_EQ(fileText(path_.c_str()), "before\none\ntwo\nthree\n");
}

TEST_F(AppendFileTest, LongLinesAreWrittenWhole) {
  const OutputTarget file = openForAppend(path_.c_str());
  ASSERT_NE(file.handle, -1);
  const std::string big(200000, 'b');
  const std::string_view small[] = {"s\n"};
  // One line of 200,003 bytes in three pieces. The short lines around it would show bytes left
  // over from it or a wrong length afterwards.
  const std::string_view large[] = {"<", big, ">\n"};
  EXPECT_TRUE(writeAll(file, small, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);
  EXPECT_TRUE(writeAll(file, large, 3, TargetCheck{}, StallWait::UpTo100Ms).ok);
  EXPECT_TRUE(writeAll(file, small, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);  // the grown buffer is reused
  closeOutput(file);
  EXPECT_EQ(fileText(path_.c_str()), "s\n<" + big + ">\ns\n");
}

TEST(OpenForAppend, AFolderThatDoesNotExistGivesNoHandle) {
  const OutputTarget file = openForAppend("no-such-folder-zema\\trace.txt");
  // Opening creates a missing file but not a missing folder; -1 is the handle value that reports
  // the failure.
  EXPECT_EQ(file.handle, -1);
  closeOutput(file);  // harmless
}

TEST(WriteAll, FailsWithoutHarmOnHandlesThatCannotBeWritten) {
  const std::string_view line[] = {"dropped\n"};
  EXPECT_FALSE(writeAll(OutputTarget{}, line, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);

  // A pipe whose reader has gone.
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // With its only read end closed, the pipe refuses writes at once instead of waiting for a
  // reader.
  CloseHandle(readEnd);
  // The target is marked as owned, so the test leaves the closing to closeOutput and does not call
  // CloseHandle on the write end itself.
  const OutputTarget pipe{reinterpret_cast<std::intptr_t>(writeEnd), true, false};
  EXPECT_FALSE(writeAll(pipe, line, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);
  // A second try on the same target must fail in the same way; the first failure must not turn
  // into a later success.
  EXPECT_FALSE(writeAll(pipe, line, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);
  closeOutput(pipe);

  // A file opened for reading only.
  char path[] = "zema-read-only.txt";
  { std::ofstream(path) << "x"; }
  // Without GENERIC_WRITE the handle is valid but the system denies writes through it, so the
  // failure comes from the write and not from the opening.
  HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const OutputTarget readOnly{reinterpret_cast<std::intptr_t>(reader), true, false};
  EXPECT_FALSE(writeAll(readOnly, line, 1, TargetCheck{}, StallWait::UpTo100Ms).ok);
  closeOutput(readOnly);
  EXPECT_EQ(fileText(path), "x");
  DeleteFileA(path);
}

}  // namespace
}  // namespace zema::platform
