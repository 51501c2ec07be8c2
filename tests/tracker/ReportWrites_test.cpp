// A report's lines reach their output in one write: the probe's status lines
// and the nine records; so do the probe's lines when it runs on its own. Both
// channels on the process's standard output (here a file in place of
// descriptor 1). POSIX only.
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "TrackerTest.h"
#include "ZEMACommon/host/TraceFacility.h"
#include "support/ChildProcess.h"

namespace zema::testing {
namespace {

// While it lives, descriptor 1 is a file and no sink captures the channels.
class StandardOutputToFile {
 public:
  explicit StandardOutputToFile(TraceSink* capture) : capture_(capture) {
    std::fflush(stdout);
    char path[] = "/tmp/zema-report-writes-XXXXXX";
    const int fd = ::mkstemp(path);
    path_ = path;
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    setTraceSink(nullptr);
  }
  ~StandardOutputToFile() {
    setTraceSink(capture_);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::unlink(path_.c_str());
  }
  StandardOutputToFile(const StandardOutputToFile&) = delete;
  StandardOutputToFile& operator=(const StandardOutputToFile&) = delete;

  std::string text() const { return readWholeFile(path_); }

 private:
  TraceSink* capture_;
  std::string path_;
  int saved_ = -1;
};

class ReportWritesTest : public TrackerTest {};

TEST_F(ReportWritesTest, EveryReportIsOneWriteOfItsWholeLines) {
  using Report = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);
  const Report reports[] = {&ZemalinkPCSTracker::PCSTop_AbsGen,
                            &ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop,
                            &ZemalinkPCSTracker::PCSTop_DeltaFromReference,
                            &ZemalinkPCSTracker::PCSTop_ResetReference};
  const StandardOutputToFile redirected(&capture_);
  TraceOutput& output = outputFor("STDOUT");
  for (const Report report : reports) {
    const std::uint64_t before = output.counts().writeCalls;
    report(2, "Viewer", "Load", PCSMark_In, "model");
    EXPECT_EQ(output.counts().writeCalls - before, 1U);
  }
  const std::vector<std::string> lines = splitLines(redirected.text());
  ASSERT_EQ(lines.size(), 4U * (2 + 9)) << redirected.text();
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.rfind("ZEMAPCS:", 0) == 0 || line.rfind("ZEMAPCSDETAILED:", 0) == 0) << line;
  }
}

TEST_F(ReportWritesTest, TheProbeOnItsOwnIsOneWriteOfItsLines) {
  const StandardOutputToFile redirected(&capture_);
  TraceOutput& output = outputFor("STDOUT");
  const std::uint64_t before = output.counts().writeCalls;
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "Viewer", "Load", PCSMark_In, "model");
  EXPECT_EQ(output.counts().writeCalls - before, 1U);
  const std::vector<std::string> lines = splitLines(redirected.text());
  ASSERT_EQ(lines.size(), 2U) << redirected.text();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("ZEMAPCS:", 0), 0U) << line;
  }
}

}  // namespace
}  // namespace zema::testing
