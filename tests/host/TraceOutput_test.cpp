// The write path of the trace facility in this process: one write per batch
// and output, the SIGPIPE guard only where a write can raise it, the stall
// rule, and a descriptor that the host has reused. POSIX only.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ZEMACommon/host/KORTrace.h"
#include "ZEMACommon/host/OpenLines.h"
#include "ZEMACommon/host/TraceAccess.h"
#include "ZEMACommon/host/TraceFacility.h"
#include "ZEMACommon/host/TraceOutputs.h"
#include "ZEMACommon/host/TextView.h"
#include "support/ChildProcess.h"
#include "support/HeapCounter.h"

namespace {

using zema::TraceOutput;
using zema::testing::readWholeFile;

class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "zema-output-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The descriptor this process has open on `path`, or -1.
int descriptorOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

zema::OutputCounts since(const zema::OutputCounts& now, const zema::OutputCounts& before) {
  return {now.droppedLines - before.droppedLines, now.writeCalls - before.writeCalls,
          now.signalCalls - before.signalCalls, now.reopens - before.reopens,
          now.stallWaits - before.stallWaits};
}

// ---- One write per batch and output ---------------------------------------------

TEST(TraceBatch, WritesEachOutputsWholeLinesInOneWriteAtItsEnd) {
  TempDir dir;
  const std::string shared = dir.file("shared.log");
  const std::string other = dir.file("other.log");
  KORTrace first("FIRST", "", KORTraMode_Default, shared.c_str(), 64);
  KORTrace second("SECOND", "", KORTraMode_Default, shared.c_str(), 64);
  KORTrace third("THIRD", "", KORTraMode_Default, other.c_str(), 64);
  TraceOutput& sharedOutput = zema::TraceAccess::output(first);
  TraceOutput& otherOutput = zema::TraceAccess::output(third);
  ASSERT_EQ(&sharedOutput, &zema::TraceAccess::output(second)) << "one output per destination";
  const zema::OutputCounts sharedBefore = sharedOutput.counts();
  const zema::OutputCounts otherBefore = otherOutput.counts();
  {
    const zema::TraceBatch batch;
    first.TraPut(2, "08:00:00,");
    first.TraPutLN(2, "record 1");
    second.TraPutLN(2, "status");
    third.TraPutLN(2, "elsewhere");
    {
      const zema::TraceBatch inner;  // nested: the outer one writes
      first.TraPutLN(2, "record 2");
    }
    first.TraPut(1, "left open");
    EXPECT_EQ(readWholeFile(shared), "") << "written before the batch ended";
    EXPECT_EQ(readWholeFile(other), "");
  }
  EXPECT_EQ(readWholeFile(shared), "08:00:00,record 1\nstatus\nrecord 2\n");
  EXPECT_EQ(readWholeFile(other), "elsewhere\n");
  EXPECT_EQ(since(sharedOutput.counts(), sharedBefore).writeCalls, 1U);
  EXPECT_EQ(since(otherOutput.counts(), otherBefore).writeCalls, 1U);
  first.TraPutLN(2, " ended");  // the open line kept its rules
  EXPECT_EQ(readWholeFile(shared), "08:00:00,record 1\nstatus\nrecord 2\nleft open ended\n");
}

// Threads that serialise their batches with a lock of their own, hand over
// under it and write after releasing it: every batch's lines stay together,
// in the lock's order, and none is lost.
TEST(TraceBatch, HandedOverUnderALockTheLinesKeepItsOrder) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  KORTrace channel("ORDER", "", KORTraMode_Default, file.c_str(), 64);
  constexpr int kThreads = 4;
  constexpr int kBatchesEach = 300;
  constexpr int kLinesEach = 9;
  std::mutex order;
  int next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int b = 0; b < kBatchesEach; ++b) {
        zema::TraceBatch batch;
        const std::lock_guard<std::mutex> lock(order);
        const int number = next++;
        for (int k = 0; k < kLinesEach; ++k) {
          channel.TraPutLN(2, (std::to_string(number) + " " + std::to_string(k)).c_str());
        }
        batch.handOver();
      }  // written here, after the lock
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::vector<std::string> expected;
  for (int number = 0; number < kThreads * kBatchesEach; ++number) {
    for (int k = 0; k < kLinesEach; ++k) {
      expected.push_back(std::to_string(number) + " " + std::to_string(k));
    }
  }
  EXPECT_EQ(zema::testing::splitLines(readWholeFile(file)), expected);
}

TEST(TraceBatch, WithoutABatchEachLineIsAWriteOfItsOwn) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  KORTrace channel("ALONE", "", KORTraMode_Default, file.c_str(), 64);
  TraceOutput& output = zema::TraceAccess::output(channel);
  const zema::OutputCounts before = output.counts();
  channel.TraPutLN(2, "one");
  channel.TraPutLN(2, "two");
  EXPECT_EQ(since(output.counts(), before).writeCalls, 2U);
  EXPECT_EQ(readWholeFile(file), "one\ntwo\n");
}

// ---- Open lines at fork ------------------------------------------------------------

// The child of a fork drops the open lines of every live channel: a channel
// that has ended has left that list, and the child touches nothing of it
// (under AddressSanitizer, a visit to its freed lines ends the child).
TEST(OpenLinesAtFork, AnEndedChannelIsNoLongerVisitedInTheChild) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  KORTrace living("LIVING", "", KORTraMode_Default, file.c_str(), 64);
  {
    KORTrace ended("ENDED", "", KORTraMode_Default, file.c_str(), 64);
    ended.TraPut(2, "left open");
  }
  living.TraPut(2, "parent's");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1) << std::strerror(errno);
  if (child == 0) {
    living.TraPutLN(2, "child's");  // the parent's open text is not the child's
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readWholeFile(file), "left open\nchild's\n");
}

// ---- A fork while an output is being opened ----------------------------------------

// The steps of the test below: the thread that opens a new output is held
// inside the opening until the fork has returned in the parent (at most 10 s).
struct OpeningSteps {
  std::mutex mutex;
  std::condition_variable changed;
  bool opening = false;
  bool forked = false;

  static OpeningSteps& current() {
    static OpeningSteps steps;
    return steps;
  }
  void set(bool OpeningSteps::*step) {
    const std::lock_guard<std::mutex> lock(mutex);
    this->*step = true;
    changed.notify_all();
  }
  bool await(bool OpeningSteps::*step) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this, step] { return this->*step; });
  }
  static void holdTheOpening() {
    OpeningSteps& steps = current();
    steps.set(&OpeningSteps::opening);
    steps.await(&OpeningSteps::forked);
  }
};

// In a child of the test: a thread builds a channel on `file`, whose output
// is not open yet, and is held inside the opening; meanwhile this thread
// forks, and the fork's child writes "child" on `file` through a channel of
// its own. Once that child has ended, the held thread goes on and writes
// "opened". 0 when all went so; a fork that waits for the opening never
// returns.
int forkWhileAnOutputOpens(const std::string& file) {
  zema::setOutputOpeningHook(&OpeningSteps::holdTheOpening);
  OpeningSteps& steps = OpeningSteps::current();
  std::thread opener([&file] {
    KORTrace channel("OPENING", "", KORTraMode_Default, file.c_str(), 64);
    channel.TraPutLN(2, "opened");
  });
  if (!steps.await(&OpeningSteps::opening)) {
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    zema::setOutputOpeningHook(nullptr);
    KORTrace channel("CHILD", "", KORTraMode_Default, file.c_str(), 64);
    channel.TraPutLN(2, "child");
    ::_exit(0);
  }
  int status = -1;
  const bool childEnded = child > 0 && ::waitpid(child, &status, 0) == child;
  steps.set(&OpeningSteps::forked);
  opener.join();
  return childEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
}

// Runs `scenario` on `file` in a child of the test, bounded by `boundMs`: a
// scenario that hangs ends that child, not the suite. It must return 0.
void expectScenarioEndsWell(int (*scenario)(const std::string&), const std::string& file, int boundMs,
                            const char* whenItHangs) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1) << std::strerror(errno);
  if (child == 0) {
    ::_exit(scenario(file));
  }
  const zema::testing::DriverRun run =
      zema::testing::finishDriver(zema::testing::StartedDriver{child, -1, -1}, boundMs);
  EXPECT_FALSE(run.timedOut) << whenItHangs;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

// Opening a new output builds its locks, which join the fork-lock registry;
// a fork holds that registry while it takes every lock, the outputs' own
// among them. The opening holds no lock that a fork takes, so the fork goes
// through while it is under way, and both processes can write afterwards.
// The scenario runs in a child of the test, bounded: a fork that waits for
// the opening hangs that child, not the suite.
TEST(OutputOpening, AForkMeanwhileNeitherWaitsForItNorHangs) {
  TempDir dir;
  const std::string file = dir.file("opened.log");
  expectScenarioEndsWell(&forkWhileAnOutputOpens, file, 5000, "the fork waited for the opening of an output");
  EXPECT_EQ(readWholeFile(file), "child\nopened\n");
}

// Holds the first opening only, until the second has been done.
struct RacingOpenings {
  static OpeningSteps& steps() {
    static OpeningSteps racing;
    return racing;
  }
  static void holdTheFirst() {
    static std::atomic<bool> first{true};
    if (first.exchange(false)) {
      steps().set(&OpeningSteps::opening);
      steps().await(&OpeningSteps::forked);
    }
  }
};

// The descriptors this process has open on `path`.
int descriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    count += std::filesystem::read_symlink(entry.path(), error) == path && !error ? 1 : 0;
  }
  return count;
}

// Two threads open the same new destination at once: the one that comes
// back second finds the first one's output, uses it, and closes only the
// descriptor it opened itself.
TEST(OutputOpening, TwoAtOnceShareTheOutputThatCameFirst) {
  TempDir dir;
  const std::string file = dir.file("raced.log");
  zema::setOutputOpeningHook(&RacingOpenings::holdTheFirst);
  OpeningSteps& steps = RacingOpenings::steps();
  std::unique_ptr<KORTrace> held;
  std::thread opener([&file, &held] {
    held = std::make_unique<KORTrace>("HELD", "", KORTraMode_Default, file.c_str(), 64);
  });
  ASSERT_TRUE(steps.await(&OpeningSteps::opening));
  KORTrace first("FIRST", "", KORTraMode_Default, file.c_str(), 64);
  first.TraPutLN(2, "first");
  steps.set(&OpeningSteps::forked);
  opener.join();
  zema::setOutputOpeningHook(nullptr);
  held->TraPutLN(2, "held");
  EXPECT_EQ(&zema::TraceAccess::output(*held), &zema::TraceAccess::output(first));
  EXPECT_EQ(descriptorsOn(file), 1);
  EXPECT_EQ(readWholeFile(file), "first\nheld\n");
}

// ---- An evicted open line keeps its place -------------------------------------------

// The steps of the test below, through the facility's eviction hooks: the
// thread that evicts the owner's open line is held just before writing it
// until the owner waits for that write, or, when the owner does not wait,
// until the owner's next line has been written.
struct EvictionSteps {
  std::mutex mutex;
  std::condition_variable changed;
  bool writerHeld = false;
  bool ownerWaited = false;
  bool ownerWrote = false;

  // Every test starts it afresh (a forked scenario inherits its state).
  static EvictionSteps& current() {
    static EvictionSteps steps;
    return steps;
  }
  static EvictionSteps& fresh() {
    EvictionSteps& steps = current();
    const std::lock_guard<std::mutex> lock(steps.mutex);
    steps.writerHeld = steps.ownerWaited = steps.ownerWrote = false;
    return steps;
  }
  void set(bool EvictionSteps::*step) {
    const std::lock_guard<std::mutex> lock(mutex);
    this->*step = true;
    changed.notify_all();
  }
  template <typename Done>
  bool await(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  }
  static void holdTheWrite() {
    EvictionSteps& steps = current();
    steps.set(&EvictionSteps::writerHeld);
    steps.await([&steps] { return steps.ownerWaited || steps.ownerWrote; });
  }
  static void ownerWaits() { current().set(&EvictionSteps::ownerWaited); }
};

// A 65th thread takes the longest-held open line's slot and writes that line
// out; its owner's next line, written meanwhile, comes after it.
TEST(EvictedOpenLine, ReachesTheOutputBeforeItsOwnersNextLine) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  const zema::EvictionHooks hooks{&EvictionSteps::holdTheWrite, &EvictionSteps::ownerWaits};
  EvictionSteps& steps = EvictionSteps::fresh();
  zema::setEvictionHooks(&hooks);
  {
    KORTrace channel("EVICT", "", KORTraMode_Default, file.c_str(), 64);
    channel.TraPut(2, "owner's first");  // the longest held
    for (std::size_t i = 1; i < zema::OpenLines::kMaxOpenLines; ++i) {
      std::thread([&channel] { channel.TraPut(2, "other's"); }).join();
    }
    std::thread evictor([&channel] { channel.TraPut(2, "evictor's"); });
    EXPECT_TRUE(steps.await([&steps] { return steps.writerHeld; }));
    channel.TraPutLN(2, ", owner's second");
    steps.set(&EvictionSteps::ownerWrote);
    evictor.join();
  }
  zema::setEvictionHooks(nullptr);
  const std::string written = readWholeFile(file);
  const std::size_t first = written.find("owner's first\n");
  const std::size_t second = written.find(", owner's second\n");
  ASSERT_NE(first, std::string::npos) << written;
  ASSERT_NE(second, std::string::npos) << written;
  EXPECT_LT(first, second) << written;
  EXPECT_TRUE(steps.ownerWaited);
}

// In a child of the test: a thread is held inside a call of the channel on
// `file` (writing out the open line it evicted) while this thread forks. The
// fork's child leaves a line open in that channel and unloads it. 0 when the
// child ended well.
int forkWhileAThreadIsInsideTheChannel(const std::string& file) {
  const zema::EvictionHooks hooks{&EvictionSteps::holdTheWrite, nullptr};
  EvictionSteps& steps = EvictionSteps::fresh();
  zema::setEvictionHooks(&hooks);
  std::optional<KORTrace> channel(std::in_place, "FORKED", "", KORTraMode_Default, file.c_str(), 64);
  for (std::size_t i = 0; i < zema::OpenLines::kMaxOpenLines; ++i) {
    std::thread([&channel] { channel->TraPut(2, "other's"); }).join();
  }
  std::thread evictor([&channel] { channel->TraPut(2, "evictor's"); });
  if (!steps.await([&steps] { return steps.writerHeld; })) {
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    zema::setEvictionHooks(nullptr);
    channel->TraPut(2, "child's open line");
    channel.reset();
    ::_exit(0);
  }
  int status = -1;
  const bool childEnded = child > 0 && ::waitpid(child, &status, 0) == child;
  steps.set(&EvictionSteps::ownerWrote);
  evictor.join();
  channel.reset();
  zema::setEvictionHooks(nullptr);
  return childEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
}

// The calls the parent's other threads were making when it forked never
// leave in the child: its unload does not wait for them, and writes the lines
// the child left open.
TEST(ForkedChild, UnloadWritesItsOpenLinesThoughTheParentWasInsideTheChannel) {
  TempDir dir;
  const std::string file = dir.file("forked.log");
  expectScenarioEndsWell(&forkWhileAThreadIsInsideTheChannel, file, 20000, "the scenario hung");
  const std::string written = readWholeFile(file);
  const std::size_t childs = written.find("child's open line");
  EXPECT_NE(childs, std::string::npos) << written;
  EXPECT_EQ(written.find("child's open line", childs + 1), std::string::npos) << written;
}

// In a child of the test: a channel on the heap goes while a thread is held
// inside one of its calls (its unload waits its bound, then leaves the call
// the channel's state); then this thread forks. 0 when the fork's child ended
// well: the fork list still holds the channel's open lines, and the child's
// fork hook must not reach the gate that went with the channel (under
// AddressSanitizer a use after free ends that child).
int forkAfterAChannelWentWithACallInside(const std::string& file) {
  const zema::EvictionHooks hooks{&EvictionSteps::holdTheWrite, nullptr};
  EvictionSteps& steps = EvictionSteps::fresh();
  zema::setEvictionHooks(&hooks);
  auto channel = std::make_unique<KORTrace>("GONE", "", KORTraMode_Default, file.c_str(), 64);
  KORTrace* const inside = channel.get();
  for (std::size_t i = 0; i < zema::OpenLines::kMaxOpenLines; ++i) {
    std::thread([inside] { inside->TraPut(2, "other's"); }).join();
  }
  std::thread evictor([inside] { inside->TraPut(2, "evictor's"); });
  if (!steps.await([&steps] { return steps.writerHeld; })) {
    return 2;
  }
  channel.reset();
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = -1;
  const bool childEnded = child > 0 && ::waitpid(child, &status, 0) == child;
  evictor.detach();  // held inside the channel that went, until this process ends
  return childEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
}

TEST(ForkedChild, LeavesAloneTheGateOfAChannelThatWentWithACallInside) {
  TempDir dir;
  expectScenarioEndsWell(&forkAfterAChannelWentWithACallInside, dir.file("gone.log"), 20000, "the scenario hung");
}

// A batch open on another thread when the process forks holds the outputs'
// gate in the parent only: in the child that gate is empty at once.
TEST(ForkedChild, FindsTheOutputsGateEmptyThoughAnotherThreadHadABatchOpen) {
  TempDir dir;
  KORTrace channel("BATCHED", "", KORTraMode_Default, dir.file("batched.log").c_str(), 64);
  channel.TraPutLN(2, "outputs in use");
  EvictionSteps steps;  // writerHeld: the batch is open; ownerWrote: the fork is done
  std::thread batcher([&steps] {
    const zema::TraceBatch batch;
    steps.set(&EvictionSteps::writerHeld);
    steps.await([&steps] { return steps.ownerWrote; });
  });
  ASSERT_TRUE(steps.await([&steps] { return steps.writerHeld; }));
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(zema::outputsGate.waitUntilEmpty(std::chrono::milliseconds(0)) ? 0 : 1);
  }
  steps.set(&EvictionSteps::ownerWrote);
  batcher.join();
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- The SIGPIPE guard ------------------------------------------------------------

struct Kind {
  const char* name;
  int (*open)(int* keep);  // a writable descriptor; *keep: one to close at the end
  std::uint64_t signalCalls;
};

std::ostream& operator<<(std::ostream& out, const Kind& kind) { return out << kind.name; }

int regularFile(int* keep) {
  char path[] = "/tmp/zema-kind-XXXXXX";
  const int fd = ::mkstemp(path);
  ::unlink(path);
  *keep = -1;
  return fd;
}
int characterDevice(int* keep) {
  *keep = -1;
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}
int pipeEnd(int* keep) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return -1;
  }
  *keep = ends[0];
  return ends[1];
}
int socketEnd(int* keep) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return -1;
  }
  *keep = ends[0];
  return ends[1];
}

class SigpipeGuardTest : public ::testing::TestWithParam<Kind> {};

TEST_P(SigpipeGuardTest, IsOneBlockAndRestoreOnlyWhereAWriteCanRaiseIt) {
  int keep = -1;
  const int fd = GetParam().open(&keep);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  TraceOutput output("test", "", zema::platform::OutputTarget{fd, false});
  {
    zema::TraceBatch batch;
    const std::string_view line[] = {"a line", "\n"};
    for (int i = 0; i < 9; ++i) {
      ASSERT_TRUE(batch.append(output, line, 2));
    }
  }
  EXPECT_EQ(output.counts().writeCalls, 1U);
  EXPECT_EQ(output.counts().signalCalls, GetParam().signalCalls);
  EXPECT_EQ(output.counts().droppedLines, 0U);
  ::close(fd);
  if (keep >= 0) {
    ::close(keep);
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, SigpipeGuardTest,
                         ::testing::Values(Kind{"regular_file", &regularFile, 0},
                                           Kind{"character_device", &characterDevice, 0},
                                           Kind{"pipe", &pipeEnd, 2},
                                           Kind{"socket", &socketEnd, 2}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

// ---- A stalled non-blocking destination ----------------------------------------------

// Fills a non-blocking pipe until it takes no more.
void fill(int fd) {
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
}

// Reads everything the pipe holds.
void drain(int fd) {
  char buffer[65536];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

TEST(StalledDestination, WaitsOnceThenDropsAndCountsWithoutWaitingUntilItTakesDataAgain) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  TraceOutput output("test", "", zema::platform::OutputTarget{ends[1], false});
  fill(ends[1]);
  const std::string_view line[] = {"stalled", "\n"};
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(output.write(line, 2, 1));
  }
  EXPECT_EQ(output.counts().stallWaits, 1U) << "waited more than once";
  EXPECT_EQ(output.counts().droppedLines, 50U);

  drain(ends[0]);
  const std::string_view taken[] = {"taken", "\n"};
  EXPECT_TRUE(output.write(taken, 2, 1)) << "it takes data again";
  char buffer[16] = {};
  ASSERT_EQ(::read(ends[0], buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "taken\n");

  fill(ends[1]);  // a new stall costs one wait again
  EXPECT_FALSE(output.write(line, 2, 1));
  EXPECT_FALSE(output.write(line, 2, 1));
  EXPECT_EQ(output.counts().stallWaits, 2U);
  EXPECT_EQ(output.counts().droppedLines, 52U);
  ::close(ends[0]);
  ::close(ends[1]);
}

// ---- A line of many pieces -------------------------------------------------------------

// `count` pieces "p<i>," (every third one empty), ending in "\n"; and what
// they make together.
struct ManyPieces {
  std::vector<std::string> texts;
  std::vector<std::string_view> pieces;
  std::string whole;
  explicit ManyPieces(int count) {
    for (int i = 0; i < count; ++i) {
      texts.push_back(i == count - 1 ? std::string("\n")
                                     : i % 3 == 2 ? std::string()
                                                  : "p" + std::to_string(i) + ",");
    }
    for (const std::string& text : texts) {
      pieces.emplace_back(text);
      whole += text;
    }
  }
};

class ManyPiecesTest : public ::testing::TestWithParam<int> {};

TEST_P(ManyPiecesTest, AreWrittenEveryOne) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  TraceOutput output("test", "", zema::platform::OutputTarget{fd, false});
  const ManyPieces line(GetParam());
  EXPECT_TRUE(output.write(line.pieces.data(), line.pieces.size(), 1));
  EXPECT_EQ(readWholeFile(file), line.whole);
  EXPECT_EQ(output.counts().droppedLines, 0U);
  ::close(fd);
}

// A pipe whose output has just torn a line: a write of 8 KiB went out in
// part (the pipe had room for one page), and the pipe was drained again.
struct AfterATornWrite {
  int ends[2] = {-1, -1};
  std::unique_ptr<TraceOutput> output;

  AfterATornWrite() {
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    output = std::make_unique<TraceOutput>("test", "", zema::platform::OutputTarget{ends[1], false});
    fill(ends[1]);
    char page[4096];
    torn_ = ::read(ends[0], page, sizeof page) == 4096;  // room for one page, not two
    const std::string big(8192, 'b');
    const std::string_view torn[] = {big, "\n"};
    torn_ = torn_ && !output->write(torn, 2, 1);
    drain(ends[0]);
  }
  ~AfterATornWrite() {
    output.reset();
    if (ends[0] >= 0) ::close(ends[0]);
    if (ends[1] >= 0) ::close(ends[1]);
  }
  bool torn() const { return output && torn_; }
  // What the pipe holds now, up to `most` bytes.
  std::string readBack(std::size_t most) const {
    std::string got(most, '\0');
    const ssize_t read = ::read(ends[0], got.data(), got.size());
    got.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return got;
  }

 private:
  bool torn_ = false;
};

// After a write that went out in part, the "\n" that ends the torn line
// goes ahead of the next line's pieces, however many they are.
TEST_P(ManyPiecesTest, FollowAWriteThatWentOutInPartWhole) {
  AfterATornWrite pipe;
  ASSERT_TRUE(pipe.torn());
  const ManyPieces line(GetParam());
  EXPECT_TRUE(pipe.output->write(line.pieces.data(), line.pieces.size(), 1));
  EXPECT_EQ(pipe.readBack(line.whole.size() + 2), "\n" + line.whole);
}

// A line of as many pieces as a channel's line has, after a write that went
// out in part: the "\n" goes ahead of its pieces without taking any heap.
TEST(ManyPieces, AChannelsLineAfterATornWriteTakesNoHeap) {
  AfterATornWrite pipe;
  ASSERT_TRUE(pipe.torn());
  const ManyPieces line(static_cast<int>(zema::kMaxTextPieces + 6));
  const long before = zema::test::heapAllocations();
  EXPECT_TRUE(pipe.output->write(line.pieces.data(), line.pieces.size(), 1));
  EXPECT_EQ(zema::test::heapAllocations() - before, 0);
  EXPECT_EQ(pipe.readBack(line.whole.size() + 2), "\n" + line.whole);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyPiecesTest, ::testing::Values(7, 8, 17, 100),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_pieces";
                         });

// A line of as many pieces as a channel hands on (its text's most pieces,
// the open text, the stamp, its separator, the head and the "\n", and the
// "\n" ahead of it after a torn write) is still one write.
TEST(ManyPieces, AsManyAsAChannelsLineHasAreOneWrite) {
  TempDir dir;
  const std::string file = dir.file("trace.log");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  TraceOutput output("test", "", zema::platform::OutputTarget{fd, false});
  std::vector<std::string> texts;
  for (std::size_t i = 0; i + 1 < zema::kMaxTextPieces + 6; ++i) {
    texts.push_back("p" + std::to_string(i) + ",");
  }
  texts.emplace_back("\n");
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  EXPECT_TRUE(output.write(pieces.data(), pieces.size(), 1));
  EXPECT_EQ(output.counts().writeCalls, 1U);
  std::string whole;
  for (const std::string& text : texts) {
    whole += text;
  }
  EXPECT_EQ(readWholeFile(file), whole);
  ::close(fd);
}

// ---- A text handed to a channel in pieces ---------------------------------------------

struct PiecesCase {
  const char* name;
  std::size_t count;  // pieces of the text
  bool batched;       // inside a TraceBatch, or each line written at once
};

void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }

// Piece i is i % 41 bytes long (0 to 40, each length the copy treats apart),
// no two neighbouring bytes alike, so that a byte out of place shows.
std::vector<std::string> textPieces(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t k = 0; k < i % 41; ++k) {
      text += static_cast<char>('a' + (i + k) % 26);
    }
    texts.push_back(text);
  }
  return texts;
}

class PiecesTest : public ::testing::TestWithParam<PiecesCase> {};

// The line holds the thread's open text, the stamp, the head and every
// piece in order, as when the text is handed on whole.
TEST_P(PiecesTest, MakeTheSameLineAsTheWholeText) {
  const PiecesCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.file("trace.log");
  KORTrace channel("PIECES", "", KORTraMode_Default, file.c_str(), 64);
  const std::vector<std::string> texts = textPieces(c.count);
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string whole;
  for (const std::string& text : texts) {
    whole += text;
  }
  {
    std::optional<zema::TraceBatch> batch;
    if (c.batched) {
      batch.emplace();
    }
    channel.TraPut(1, "open ");
    zema::TraceAccess::writeStamped(channel, 2, "08:00:00", ",", 2, true, "HEAD:",
                                    zema::TextPieces{pieces.data(), pieces.size()});
    zema::TraceAccess::write(channel, 2, true, "PLAIN:",
                             zema::TextPieces{pieces.data(), pieces.size()});
  }
  EXPECT_EQ(readWholeFile(file), "open 08:00:00,HEAD:" + whole + "\nPLAIN:" + whole + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PiecesTest,
    ::testing::Values(PiecesCase{"OneBatched", 1, true}, PiecesCase{"OneAtOnce", 1, false},
                      PiecesCase{"MostBatched", zema::kMaxTextPieces, true},
                      PiecesCase{"MostAtOnce", zema::kMaxTextPieces, false},
                      PiecesCase{"OneMoreBatched", zema::kMaxTextPieces + 1, true},
                      PiecesCase{"OneMoreAtOnce", zema::kMaxTextPieces + 1, false},
                      PiecesCase{"EveryLengthBatched", 82, true},
                      PiecesCase{"EveryLengthAtOnce", 82, false}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

// ---- A descriptor that the host closed and got again ----------------------------------

TEST(ReusedDescriptor, TheTraceFileIsOpenedAgainAndTheHostsFileIsLeftAlone) {
  TempDir dir;
  const std::string trace = dir.file("trace.log");
  const std::string hosts = dir.file("database");
  KORTrace channel("REUSED", "", KORTraMode_Default, trace.c_str(), 64);
  channel.TraPutLN(2, "before");
  const int fd = descriptorOf(trace);
  ASSERT_GE(fd, 0);
  // The host closes the descriptor and opens its own file, which gets the
  // same number.
  const int own = ::open(hosts.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(own, 0);
  ASSERT_EQ(::dup3(own, fd, O_CLOEXEC), fd);
  ::close(own);
  channel.TraPutLN(2, "after");
  EXPECT_EQ(readWholeFile(hosts), "") << "a trace line went into the host's file";
  EXPECT_EQ(readWholeFile(trace), "before\nafter\n");
  EXPECT_EQ(zema::TraceAccess::output(channel).counts().reopens, 1U);
  ::close(fd);  // the host's
}

}  // namespace
