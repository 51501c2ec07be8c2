// A host that runs with raised privileges (setuid, setgid, file capabilities:
// the kernel's AT_SECURE) ignores the environment its caller gave it and
// never follows a symbolic link to its output. In process through the
// platform's seam, and for real: a setuid-root copy of the trace driver run
// as nobody. POSIX only.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ZEMACommon/host/KORGetEnv.h"
#include "ZEMACommon/host/platform/HostPlatform.h"
#include "ZEMACommon/host/platform/SecureExecution.h"
#include "channels/ScopedEnvironment.h"
#include "support/ChildProcess.h"

namespace {

namespace platform = zema::platform;
using zema::testing::readWholeFile;

// Compared with the captured stderr byte for byte, newline included, both in process and for the
// setuid child, so a change to the library's wording has to be made here too.
constexpr const char* kIgnoredLine =
    "ZEMACommon: the process runs setuid, setgid or with file capabilities; KORTRACE_OUTPUT, "
    "KORTRACE_ACTIVE and the library's other environment variables are ignored\n";

// Fixed answers for the probe, so one test binary can play both kinds of process without changing
// its real privileges.
bool privileged() { return true; }
bool unprivileged() { return false; }

// The answer of secureExecution() for the test's lifetime.
class ProbeScope {
 public:
  explicit ProbeScope(platform::SecureExecutionProbe probe) {
    platform::setSecureExecutionProbe(probe);
  }
  // Installs null, not the probe that was there before, so two scopes must not overlap: the inner
  // one would end the outer one's effect.
  ~ProbeScope() { platform::setSecureExecutionProbe(nullptr); }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
};

// The umask belongs to the whole process, so it is put back as soon as the scope ends. While it
// lasts, files created by other threads are affected too.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

// A fresh directory per test, removed at the end.
class SecureExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in them.
    std::string pattern = ::testing::TempDir() + "zema-secure-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    // The error is collected and ignored: a failed clean-up neither throws nor fails the test.
    std::filesystem::remove_all(dir_, error);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// ---- the environment ---------------------------------------------------------

TEST_F(SecureExecutionTest, APrivilegedProcessReadsNoVariableAndSaysSoOnce) {
  zema::testing::ScopedEnvironment environment;
  environment.set("KORTRACE_OUTPUT", path("trace.log"));
  environment.set("ZEMAPCS_TracesThreads", "1");
  environment.unset("ZEMAPCS_DeactivateTracesTime");
  const ProbeScope probe(privileged);
  ::testing::internal::CaptureStderr();
  // Read before the variables that are set. The line is printed once only, so after them a silent
  // read would prove nothing.
  const bool unsetRead = platform::environmentVariable("ZEMAPCS_DeactivateTracesTime").has_value();
  const std::string afterUnset = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(unsetRead);
  EXPECT_EQ(afterUnset, "") << "an unset variable ignores nothing";

  ::testing::internal::CaptureStderr();
  // Two variables, two ways of reading them and one repeated read all fall inside a single
  // capture, so a line printed per variable, per function or per call would appear more than once.
  const std::optional<std::string> output = platform::environmentVariable("KORTRACE_OUTPUT");
  const std::optional<std::string> threads = platform::environmentVariable("ZEMAPCS_TracesThreads");
  const char* hostRead = KORGetEnv("ZEMAPCS_TracesThreads");
  const std::optional<std::string> again = platform::environmentVariable("KORTRACE_OUTPUT");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(output.has_value());
  EXPECT_FALSE(threads.has_value());
  EXPECT_EQ(hostRead, nullptr);
  EXPECT_FALSE(again.has_value());
  EXPECT_EQ(said, kIgnoredLine) << "one line for the process, not one per variable";
}

TEST_F(SecureExecutionTest, AnOrdinaryProcessReadsItsVariablesAndSaysNothing) {
  zema::testing::ScopedEnvironment environment;
  environment.set("KORTRACE_OUTPUT", "/dev/stderr");
  // Set but empty, which must stay distinct from unset: the read gives an optional holding "", not
  // an empty optional.
  environment.set("ZEMAPCS_TracesThreads", "");
  const ProbeScope probe(unprivileged);
  ::testing::internal::CaptureStderr();
  const std::optional<std::string> output = platform::environmentVariable("KORTRACE_OUTPUT");
  const std::optional<std::string> threads = platform::environmentVariable("ZEMAPCS_TracesThreads");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(output, std::optional<std::string>("/dev/stderr"));
  EXPECT_EQ(threads, std::optional<std::string>(""));
  EXPECT_EQ(said, "");
}

// ---- the output file ---------------------------------------------------------

struct CreateCase {
  const char* name;
  platform::SecureExecutionProbe probe;
  mode_t umask;
  mode_t mode;  // of the file created
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CreatedOutputTest : public SecureExecutionTest,
                          public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreatedOutputTest, HasTheModeOfTheProcessesKind) {
  const CreateCase& c = GetParam();
  const ProbeScope probe(c.probe);
  platform::OutputTarget target;
  {
    // Limited to the open call, because the mask matters only when the file is created.
    const UmaskScope mask(c.umask);
    target = platform::openForAppend(path("new.log").c_str());
  }
  ASSERT_GE(target.handle, 0) << std::strerror(target.openError);
  platform::closeOutput(target);
  struct stat info {};
  ASSERT_EQ(::stat(path("new.log").c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky, so an unexpected special bit fails as well.
  EXPECT_EQ(info.st_mode & 07777, c.mode);
}

// An ordinary process asks for 0666 and leaves the rest to the umask: 002 gives 0664 and 077 gives
// 0600. A privileged one gets 0600 even with a umask of 0, so the restriction has to come from the
// open itself.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CreatedOutputTest,
    ::testing::Values(CreateCase{"ordinary_no_umask", unprivileged, 0, 0666},
                      CreateCase{"ordinary_shared_with_group", unprivileged, 002, 0664},
                      CreateCase{"ordinary_private", unprivileged, 077, 0600},
                      CreateCase{"privileged_no_umask", privileged, 0, 0600},
                      CreateCase{"privileged_shared_with_group", privileged, 002, 0600}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(SecureExecutionTest, APrivilegedProcessNeverFollowsALinkToItsOutput) {
  const std::string target = path("target.log");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // it is opened again.
  std::ofstream(target) << "kept\n";
  ASSERT_EQ(::symlink(target.c_str(), path("link.log").c_str()), 0) << std::strerror(errno);
  const ProbeScope probe(privileged);
  const platform::OutputTarget opened = platform::openForAppend(path("link.log").c_str());
  EXPECT_EQ(opened.handle, -1);
  // ELOOP is what open reports when told not to follow links and the last part of the path is one.
  EXPECT_EQ(opened.openError, ELOOP);
  // Called here with the handle of a failed open, so closeOutput has to accept -1.
  platform::closeOutput(opened);
  EXPECT_EQ(readWholeFile(target), "kept\n");
}

TEST_F(SecureExecutionTest, AnOrdinaryProcessFollowsALinkToItsOutput) {
  const std::string target = path("target.log");
  std::ofstream(target) << "kept\n";
  ASSERT_EQ(::symlink(target.c_str(), path("link.log").c_str()), 0) << std::strerror(errno);
  const ProbeScope probe(unprivileged);
  const platform::OutputTarget opened = platform::openForAppend(path("link.log").c_str());
  ASSERT_GE(opened.handle, 0) << std::strerror(opened.openError);
  const std::string_view line = "added\n";
  // The write passes through the link and must land after "kept", which shows that the target was
  // neither replaced nor truncated.
  const platform::WriteResult written = platform::writeAll(
      opened, &line, 1, platform::checkTarget(opened), platform::StallWait::None);
  EXPECT_TRUE(written.ok);
  platform::closeOutput(opened);
  EXPECT_EQ(readWholeFile(target), "kept\nadded\n");
}

// ---- a real setuid host ------------------------------------------------------

// Whether `user` may run `program` (it and every folder above it), asked in
// a child that has become that user.
bool userMayRun(const passwd& user, const std::string& program) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The user id goes last: once it is given up, the process may no longer change its groups. All
    // three ids are set because access checks the real ones. The child leaves through _exit, so it
    // does not run the exit handlers or flush the buffers it inherited from the test process.
    const bool became = ::setgroups(0, nullptr) == 0 &&
                        ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) == 0 &&
                        ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) == 0;
    ::_exit(became && ::access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  const int status = zema::testing::waitForChild(pid);
  // The status counts only if the fork succeeded; a child that could not become the user also
  // answers no.
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder whose mount cannot be queried counts as unsuitable, so the caller moves on to the next
// one.
bool allowsSetuid(const std::string& folder) {
  struct statvfs mount {};
  return ::statvfs(folder.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) == 0;
}

// Reads the kernel's NoNewPrivs field, which is 1 when exec can no longer raise privileges. Where
// the file or the field is absent the answer is false and the test goes ahead.
bool noNewPrivileges() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("NoNewPrivs:", 0) == 0) {
      return line.find('1') != std::string::npos;
    }
  }
  return false;
}

// A folder for the setuid copy: on a mount that honours setuid, and one that
// the user can reach. Empty when there is none.
std::string setuidFolder(const passwd& user, std::vector<std::string>& made) {
  const std::string driverFolder = std::filesystem::path(ZEMA_TRACE_DRIVER).parent_path();
  for (const std::string& base : {::testing::TempDir(), driverFolder + "/"}) {
    std::string pattern = base + "zema-setuid-XXXXXX";
    // The mount is checked first, so no directory is created on one that would ignore the setuid
    // bit.
    if (!allowsSetuid(base) || ::mkdtemp(pattern.data()) == nullptr) {
      continue;
    }
    // Recorded before the remaining steps can fail, so the caller can also remove the folders of
    // rejected candidates.
    made.push_back(pattern);
    const std::string copy = pattern + "/trace_driver";
    std::error_code error;
    std::filesystem::copy_file(ZEMA_TRACE_DRIVER, copy, error);
    // The order matters: chown can clear the setuid bit, so the mode 04755 is set after it. Mode
    // 0711 opens the private folder just enough for the user to reach a file by name without
    // listing it. Running the check as the user comes last, when all the modes are in place.
    if (!error && ::chmod(pattern.c_str(), 0711) == 0 && ::chown(copy.c_str(), 0, 0) == 0 &&
        ::chmod(copy.c_str(), 04755) == 0 && userMayRun(user, copy)) {
      return pattern;
    }
  }
  return {};
}

TEST_F(SecureExecutionTest, ASetuidHostRunByAnotherUserLeavesARootOnlyFileAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can make a setuid-root program";
  }
  if (noNewPrivileges()) {
    GTEST_SKIP() << "the process runs with no_new_privs: a setuid bit has no effect";
  }
  const passwd* nobody = ::getpwnam("nobody");
  // An account with user id 0 would be root again, and the setuid bit would then raise nothing.
  if (nobody == nullptr || nobody->pw_uid == 0) {
    GTEST_SKIP() << "no unprivileged user nobody";
  }
  std::vector<std::string> made;
  const std::string folder = setuidFolder(*nobody, made);
  const auto removeMade = [&made] {
    for (const std::string& each : made) {
      std::error_code error;
      std::filesystem::remove_all(each, error);
    }
  };
  if (folder.empty()) {
    // GTEST_SKIP returns from the test, so the folders have to be removed before it.
    removeMade();
    GTEST_SKIP() << "no folder on a mount that honours setuid that nobody can reach";
  }
  const std::string secret = folder + "/secret";
  std::ofstream(secret) << "root only\n";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  // The link sits where the child's KORTRACE_OUTPUT will point. The user nobody cannot open the
  // 0600 file behind it, but the child's effective root id could, so the file stays unchanged only
  // if the library does not write there.
  ASSERT_EQ(::symlink(secret.c_str(), (folder + "/trace.log").c_str()), 0);

  zema::testing::ChildStart start;
  start.program = folder + "/trace_driver";
  start.arguments = {"secure", "active", "emit:B:2:into the secret", "done"};
  start.environment = {{"KORTRACE_OUTPUT", folder + "/trace.log"}, {"KORTRACE_ACTIVE", "all"}};
  // The child starts as nobody, and exec of the setuid copy raises its effective id to root. That
  // difference between real and effective ids is what makes the kernel set AT_SECURE.
  start.userId = nobody->pw_uid;
  start.groupId = nobody->pw_gid;
  // Opened here, by root, because nobody cannot enter the fixture's 0700 directory; the child only
  // receives the descriptors.
  const int outFd = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int errFd = ::open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  start.stdoutFd = outFd;
  start.stderrFd = errFd;
  const int status = zema::testing::waitForChild(zema::testing::startChild(start));
  ::close(outFd);
  ::close(errFd);
  // Read before the clean-up, which deletes the file, and after the child has ended, so that a
  // late write would be seen.
  const std::string secretAfter = readWholeFile(secret);
  removeMade();

  const std::string err = readWholeFile(path("stderr"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
  EXPECT_EQ(secretAfter, "root only\n");
  // An exact match: the notice comes once and first, then the driver reports secure execution and
  // both levels at 0, although KORTRACE_ACTIVE asked for all.
  EXPECT_EQ(err, std::string(kIgnoredLine) + "secure=1\nbasic=0 detailed=0\ndone\n");
  EXPECT_EQ(readWholeFile(path("stdout")), "") << "the channels stay off";
}

}  // namespace
