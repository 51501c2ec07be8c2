// Framing of the two channels' lines, seen write by write through the capture
// seam: the clock stamp and its one-time decision, the prefixes, the level
// rule, and the activation tests.
#include "ZEMACommon/channels/Channels.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <ostream>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/host/platform/HostPlatform.h"
#include "channels/ScopedEnvironment.h"
#include "support/TraceCapture.h"

namespace {

using zema::testing::CapturedWrite;
using zema::testing::ScopedEnvironment;
using zema::testing::TraceCapture;

// Drives the two trace channels in process and reads back each write, so that framing, levels and
// channel order can be checked without a real trace host. Each test runs on a fixture that resets
// the shared state first: the activation switches, the environment variable and TracesTimeState,
// where 0 is undecided, 1 is no stamps and 2 is stamps. A test then sets the variable, activates a
// channel and emits, in that order, because the first line to an active channel fixes the decision
// for both channels. Parameterised suites repeat most rules on both channels, and one test races
// eight threads for that decision.
constexpr const char* kStampVariable = "ZEMAPCS_DeactivateTracesTime";

// Bundles what differs between the two channels, so that one test body can run on either as a
// parameter. The object pointer refers to a module global and is not owned.
struct Channel {
  const char* name;
  // The run-time switch: a line emitted through `emit` is dropped until SetActive(true) has been
  // called on this object.
  KORTrace* object;
  // Takes the text as a KORUnicodeString, so the literals passed by the tests are converted at the
  // call.
  void (*emit)(int, KORUnicodeString);
  // Includes the closing colon; the text follows it with no blank, as in "ZEMAPCS:record".
  const char* prefix;
};

const Channel kBasic{"ZEMAPCS", &BasicTracePCS, ZEMAPCS_TXT, "ZEMAPCS:"};
const Channel kDetailed{"ZEMAPCSDETAILED", &DetailedTracePCS, ZEMAPCSDETAILED_TXT,
                        "ZEMAPCSDETAILED:"};

// Lets GoogleTest print a parameter by its name in failure messages; without such an operator it
// would dump the object's raw bytes. The other case types have one for the same reason.
std::ostream& operator<<(std::ostream& out, const Channel& c) { return out << c.name; }

// What a stamp looks like: ^\d\d:\d\d:\d\d,$
bool isStamp(const std::string& text) {
  // Each '0' stands for any digit and the other characters must match exactly. Only the shape is
  // tested, so "99:99:99," passes too; the ranges are left to the comparison with the local clock.
  // A prefixed line starts with a letter, so it can't be mistaken for a stamp.
  const std::string_view shape = "00:00:00,";
  // The size is compared first, which also keeps the loop below from indexing past the end of a
  // shorter text.
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

// The local time from the C library, independent of the module's own clock.
// The seconds come from the precise wall clock: time() may read the kernel's
// coarse clock, a tick behind the one the module reads.
std::string localClock() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char text[16] = {};
  // std::localtime may return a buffer shared by the whole process, so this is called from the
  // test's own thread with no writers running. "HH:MM:SS" needs 9 bytes with its terminator, so 16
  // are enough.
  std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));  // NOLINT(concurrency-mt-unsafe)
  return text;
}

// Each test starts with the stamp decision not taken, both channels off, the
// stamp variable unset and a capture installed; the channels' activation and
// the environment are restored afterwards.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both switches are saved before either is turned off, since TearDown puts these values back.
    basicWasActive_ = BasicTracePCS.IsActive();
    detailedWasActive_ = DetailedTracePCS.IsActive();
    BasicTracePCS.SetActive(false);
    DetailedTracePCS.SetActive(false);
    environment_.unset(kStampVariable);
    // Back to undecided, so that the next line to an active channel reads the variable afresh
    // instead of keeping an earlier test's decision.
    TracesTimeState.store(0);
  }

  void TearDown() override {
    // Leaves the decision open for whatever runs next. The environment is restored later, when the
    // members are destroyed after TearDown.
    TracesTimeState.store(0);
    BasicTracePCS.SetActive(basicWasActive_);
    DetailedTracePCS.SetActive(detailedWasActive_);
  }

  // nullopt: unset. Skips the test where the platform cannot hold the value.
  void setStampVariable(const std::optional<std::string>& value) {
    if (!value) {
      environment_.unset(kStampVariable);
      return;
    }
    environment_.set(kStampVariable, *value);
    // Reads the value back through the module's own platform layer, since that is the view the
    // decision depends on. An empty value is the likely one to be lost, as Windows treats setting
    // it as removal.
    if (zema::platform::environmentVariable(kStampVariable) != value) {
      // GTEST_SKIP returns from this helper only, not from the test that called it. That is why
      // tests whose value may not be storable check IsSkipped() afterwards and return.
      GTEST_SKIP() << "this platform cannot give " << kStampVariable << " the value '" << *value
                   << "'";
    }
  }

  // Declared before the capture, so it is destroyed after it: the variables come back once the
  // capture is gone.
  ScopedEnvironment environment_;
  TraceCapture capture_;

 private:
  bool basicWasActive_ = false;
  bool detailedWasActive_ = false;
};

// ---- The stamp decision ---------------------------------------------------

struct StampCase {
  const char* name;
  std::optional<std::string> variable;
  // True when a stamp write is expected before the line, which also means TracesTimeState must end
  // at 2 rather than 1.
  bool stamped;
};

std::ostream& operator<<(std::ostream& out, const StampCase& c) { return out << c.name; }

// The parameter is a pair of variable value and channel, so each value is tried on both channels.
class StampTest : public ChannelTest,
                  public ::testing::WithParamInterface<std::tuple<StampCase, Channel>> {};

TEST_P(StampTest, StampPrecedesTheLineUnlessTheVariableHasAValue) {
  const auto& [stampCase, channel] = GetParam();
  setStampVariable(stampCase.variable);
  if (IsSkipped()) {
    return;
  }
  channel.object->SetActive(true);

  // Clock readings on both sides of the write bracket the stamp, so the test needs no exact time
  // and tolerates a second ticking over in between.
  const std::string before = localClock();
  channel.emit(2, "record");
  const std::string after = localClock();

  const std::vector<CapturedWrite> writes = capture_.writes();
  // A stamp is a write of its own ahead of the record, so the count tells the two cases apart. The
  // record is last in both, hence writes.back() below. The assertion is fatal because back() and
  // front() need a non-empty vector.
  ASSERT_EQ(writes.size(), stampCase.stamped ? 2U : 1U);
  const CapturedWrite& line = writes.back();
  EXPECT_EQ(line.channel, channel.name);
  EXPECT_TRUE(line.endsLine);
  EXPECT_EQ(line.level, 2);
  EXPECT_EQ(line.text, std::string(channel.prefix) + "record");
  EXPECT_EQ(TracesTimeState.load(), stampCase.stamped ? 2 : 1);
  if (!stampCase.stamped) {
    return;
  }
  const CapturedWrite& stamp = writes.front();
  EXPECT_EQ(stamp.channel, channel.name);
  EXPECT_FALSE(stamp.endsLine) << "the stamp opens the record's line";
  EXPECT_EQ(stamp.level, 2);
  ASSERT_TRUE(isStamp(stamp.text)) << stamp.text;
  // The local time of the moment of writing (a day may end in between).
  const std::string clock = stamp.text.substr(0, 8);
  // Fixed-width "HH:MM:SS" strings sort in time order within a day. If midnight falls in between,
  // say before = "23:59:59" and after = "00:00:00", before is the greater one, and a valid stamp
  // lies at or after the first or at or before the second.
  if (before <= after) {
    EXPECT_TRUE(before <= clock && clock <= after) << before << " " << clock << " " << after;
  } else {
    EXPECT_TRUE(before <= clock || clock <= after) << before << " " << clock << " " << after;
  }
}

// An empty value counts as unset and keeps the stamps; a non-empty one turns them off whatever it
// says, even "0", "no" or a single blank. Six values on two channels give 12 tests.
INSTANTIATE_TEST_SUITE_P(
    Variable, StampTest,
    ::testing::Combine(::testing::Values(StampCase{"unset", std::nullopt, true},
                                         StampCase{"empty", std::string(), true},
                                         StampCase{"zero", std::string("0"), false},
                                         StampCase{"one", std::string("1"), false},
                                         StampCase{"word", std::string("no"), false},
                                         StampCase{"blank", std::string(" "), false}),
                       ::testing::Values(kBasic, kDetailed)),
    [](const ::testing::TestParamInfo<std::tuple<StampCase, Channel>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A change of the variable between the first line and the later ones; `stamped` follows from
// `first` alone.
struct HeldCase {
  const char* name;
  std::optional<std::string> first;  // the variable at the first line
  std::optional<std::string> later;  // the variable afterwards
  bool stamped;
};

std::ostream& operator<<(std::ostream& out, const HeldCase& c) { return out << c.name; }

class StampDecisionHeldTest : public ChannelTest,
                              public ::testing::WithParamInterface<HeldCase> {};

TEST_P(StampDecisionHeldTest, ChangingTheVariableAfterTheFirstLineChangesNothing) {
  const HeldCase& c = GetParam();
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  setStampVariable(c.first);
  if (IsSkipped()) {
    return;
  }
  // This line takes the decision. The three after it cover the same channel, the other channel and
  // a level that leaves the line open, and all must keep to it.
  ZEMAPCS_TXT(2, "first");
  setStampVariable(c.later);
  if (IsSkipped()) {
    return;
  }
  ZEMAPCS_TXT(2, "second");
  ZEMAPCSDETAILED_TXT(2, "third");
  ZEMAPCSDETAILED_TXT(0, "fourth");

  std::size_t stamps = 0;
  std::size_t lines = 0;
  for (const CapturedWrite& write : capture_.writes()) {
    (isStamp(write.text) ? stamps : lines) += 1;
  }
  // Four records were emitted, so there are four lines in any case, plus either four stamps or
  // none; a count in between would mean the decision changed on the way.
  EXPECT_EQ(lines, 4U);
  EXPECT_EQ(stamps, c.stamped ? 4U : 0U);
  EXPECT_EQ(TracesTimeState.load(), c.stamped ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StampDecisionHeldTest,
    ::testing::Values(HeldCase{"unset_then_set", std::nullopt, std::string("1"), true},
                      HeldCase{"empty_then_set", std::string(), std::string("0"), true},
                      HeldCase{"set_then_unset", std::string("1"), std::nullopt, false},
                      HeldCase{"set_then_empty", std::string("0"), std::string(), false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, InactiveChannelsWriteNothingAndLeaveTheDecisionOpen) {
  setStampVariable(std::string("1"));
  // Levels on both sides of the whole-line limit, so that no level gets past a channel that is
  // off.
  for (const int level : {-1, 0, 1, 2, 100}) {
    ZEMAPCS_TXT(level, "dropped");
    ZEMAPCSDETAILED_TXT(level, "dropped");
  }
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_EQ(TracesTimeState.load(), 0) << "the variable was read while both channels were off";

  // The decision is taken at the first line that does reach a channel, from
  // the variable as it is then.
  setStampVariable(std::nullopt);
  DetailedTracePCS.SetActive(true);
  ZEMAPCS_TXT(2, "still dropped");
  // The detailed channel is on by now, yet a line to the inactive basic one must still not take
  // the decision: what counts is the channel written to.
  EXPECT_EQ(TracesTimeState.load(), 0);
  ZEMAPCSDETAILED_TXT(2, "written");
  // The variable was "1" during the dropped lines and is unset now. State 2 therefore shows that
  // it was read at this line; an earlier reading would have given 1.
  EXPECT_EQ(TracesTimeState.load(), 2);
  const std::vector<CapturedWrite> writes = capture_.writes();
  ASSERT_EQ(writes.size(), 2U);
  EXPECT_TRUE(isStamp(writes[0].text));
  EXPECT_EQ(writes[1].text, "ZEMAPCSDETAILED:written");
}

TEST_F(ChannelTest, TheFirstActiveChannelDecidesForBoth) {
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  setStampVariable(std::string("1"));
  ZEMAPCSDETAILED_TXT(2, "first");
  setStampVariable(std::nullopt);
  ZEMAPCS_TXT(2, "second");
  // No stamp appears in either place. Had the basic channel decided for itself, it would have
  // found the variable unset and added a stamp write before "ZEMAPCS:second".
  const std::vector<std::string> expected = {"ZEMAPCSDETAILED:first", "ZEMAPCS:second"};
  std::vector<std::string> texts;
  for (const CapturedWrite& write : capture_.writes()) {
    texts.push_back(write.text);
  }
  EXPECT_EQ(texts, expected);
}

// Counts the stamp decision's reads of its first variable. A read holds its
// thread for a while (until every writer has read, or a yield budget runs
// out), so that writers that are not kept out of the decision read too.
class CountingLookup {
 public:
  explicit CountingLookup(int writers) : writers_(writers) {
    // Set before the hook is installed, because lookup() dereferences it. The hook is a plain
    // function pointer with no room for an object, so the instance is reached through a static,
    // and only one may exist at a time.
    self() = this;
    // The previous lookup is known only once this call returns, and lookup() forwards to it, so
    // the object must be complete before any other thread writes a line.
    replaced_ = zema::setStampEnvironmentLookup(&lookup);
  }
  ~CountingLookup() {
    // The hook comes out before the pointer is cleared, the reverse of construction, so that a
    // lookup never finds a null instance. Writers must have been joined by then.
    zema::setStampEnvironmentLookup(replaced_);
    self() = nullptr;
  }
  CountingLookup(const CountingLookup&) = delete;
  CountingLookup& operator=(const CountingLookup&) = delete;

  int decisions() const { return decisions_.load(); }

 private:
  static CountingLookup*& self() {
    static CountingLookup* current = nullptr;
    return current;
  }
  static const char* lookup(const char* name) {
    CountingLookup& counter = *self();
    // Counting just this name gives one count per decision, even if the decision reads other
    // variables too; those are forwarded uncounted.
    if (std::string_view(name) == kStampVariable) {
      counter.decisions_.fetch_add(1);
      // With 8 writers, a shared decision leaves the count at 1 and the loop runs through its
      // whole budget of 20000 yields. The budget is what lets the correct case finish instead of
      // waiting for readers that never come.
      for (int i = 0; i < kYieldBudget && counter.decisions_.load() < counter.writers_; ++i) {
        std::this_thread::yield();
      }
    }
    return counter.replaced_(name);
  }

  static constexpr int kYieldBudget = 20000;
  const int writers_;
  std::atomic<int> decisions_{0};
  zema::EnvironmentLookup replaced_ = nullptr;
};

TEST_F(ChannelTest, ThreadsWritingTheirFirstLinesTogetherShareOneDecision) {
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 50;
  // Declared before the threads and so destroyed after them; it is in place before the first
  // writer starts.
  const CountingLookup lookup(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ready] {
      // All start together, so that their first lines meet the undecided state.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      for (int i = 0; i < kLinesEach; ++i) {
        (t % 2 == 0 ? ZEMAPCS_TXT : ZEMAPCSDETAILED_TXT)(2, "line");
      }
    });
  }
  // All writers are joined before the counts and the captured writes are read, so the totals are
  // final.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(lookup.decisions(), 1);
  std::size_t stamps = 0;
  std::size_t lines = 0;
  for (const CapturedWrite& write : capture_.writes()) {
    (isStamp(write.text) ? stamps : lines) += 1;
  }
  // 8 threads of 50 lines make 400 lines, from even-numbered threads on the basic channel and
  // odd-numbered ones on the detailed. With the variable unset by SetUp, each line has its stamp,
  // so 400 stamps are expected as well.
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLinesEach));
  EXPECT_EQ(stamps, lines);
  EXPECT_EQ(TracesTimeState.load(), 2);
}

// ---- The thread record's decision ------------------------------------------

constexpr const char* kThreadsVariable = "ZEMAPCS_TracesThreads";

struct ThreadsCase {
  const char* name;
  std::optional<std::string> variable;
  bool on;
};

std::ostream& operator<<(std::ostream& out, const ThreadsCase& c) { return out << c.name; }

// Adds a reset of the thread-record flag, which the base fixture leaves alone and which would
// otherwise carry over into later tests.
class ThreadRecordsDecisionTest : public ChannelTest,
                                  public ::testing::WithParamInterface<ThreadsCase> {
 protected:
  void TearDown() override {
    TracesThreadRecords.store(false);
    ChannelTest::TearDown();
  }
};

TEST_P(ThreadRecordsDecisionTest, IsTakenWithTheStampsFromTheVariable) {
  const ThreadsCase& c = GetParam();
  if (c.variable) {
    environment_.set(kThreadsVariable, *c.variable);
    if (zema::platform::environmentVariable(kThreadsVariable) != c.variable) {
      GTEST_SKIP() << "this platform cannot give the variable the value '" << *c.variable << "'";
    }
  } else {
    environment_.unset(kThreadsVariable);
  }
  // Starting from the opposite value means a decision that left the flag untouched would fail here
  // rather than pass by luck.
  TracesThreadRecords.store(!c.on);  // whatever it held, the decision sets it
  DetailedTracePCS.SetActive(true);
  ZEMAPCSDETAILED_TXT(2, "first");
  EXPECT_EQ(TracesThreadRecords.load(), c.on);
  EXPECT_EQ(zema::threadRecordsOn(), c.on);
  // Held until unload, like the stamps.
  environment_.set(kThreadsVariable, c.on ? "0" : "1");
  // The variable now says the opposite, so a second reading at this line would flip the answer
  // checked below.
  ZEMAPCSDETAILED_TXT(2, "second");
  EXPECT_EQ(zema::threadRecordsOn(), c.on);
}

// Only the exact value "1" turns the records on. The match is neither numeric nor by prefix and
// trims nothing, so "11", " 1" and "1 " all leave them off. This is the reverse of the stamp
// variable, where any non-empty value counts.
INSTANTIATE_TEST_SUITE_P(
    Variable, ThreadRecordsDecisionTest,
    ::testing::Values(ThreadsCase{"one", std::string("1"), true},
                      ThreadsCase{"unset", std::nullopt, false},
                      ThreadsCase{"empty", std::string(), false},
                      ThreadsCase{"zero", std::string("0"), false},
                      ThreadsCase{"word", std::string("true"), false},
                      ThreadsCase{"eleven", std::string("11"), false},
                      ThreadsCase{"blank_before", std::string(" 1"), false},
                      ThreadsCase{"blank_after", std::string("1 "), false}),
    [](const ::testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, AskingForTheThreadRecordTakesTheDecisionOnce) {
  environment_.set(kThreadsVariable, "1");
  // Both channels are still off from SetUp: asking takes the decision by itself, without a line
  // being written.
  EXPECT_TRUE(zema::threadRecordsOn());
  EXPECT_EQ(TracesTimeState.load(), 2) << "the stamp decision was taken with it";
  environment_.set(kThreadsVariable, "0");
  // The variable has since become "0"; the answer stays true because the decision is no longer
  // open.
  EXPECT_TRUE(zema::threadRecordsOn());
  // The plain fixture does not reset this flag, so the test does it here.
  TracesThreadRecords.store(false);
}

// ---- The level rule -------------------------------------------------------

struct LevelCase {
  int level;
  bool endsLine;
  int writtenLevel;
};

std::ostream& operator<<(std::ostream& out, const LevelCase& c) { return out << c.level; }

class LevelTest : public ChannelTest,
                  public ::testing::WithParamInterface<std::tuple<LevelCase, Channel>> {};

TEST_P(LevelTest, AboveOneIsAWholeLineAtTwoOtherwiseOpenAtTheCallersLevel) {
  const auto& [levelCase, channel] = GetParam();
  channel.object->SetActive(true);
  channel.emit(levelCase.level, "text");

  const std::vector<CapturedWrite> writes = capture_.writes();
  // SetUp left the variable unset, so a stamp comes first and the text second, even for a level
  // that leaves the line open.
  ASSERT_EQ(writes.size(), 2U);
  EXPECT_TRUE(isStamp(writes[0].text));
  EXPECT_FALSE(writes[0].endsLine);
  EXPECT_EQ(writes[0].level, 2) << "the stamp is always written at level 2";
  EXPECT_EQ(writes[1].channel, channel.name);
  EXPECT_EQ(writes[1].text, std::string(channel.prefix) + "text");
  EXPECT_EQ(writes[1].endsLine, levelCase.endsLine);
  EXPECT_EQ(writes[1].level, levelCase.writtenLevel);
}

// The limit lies between 1 and 2. Level 1 is passed on as 1 with the line left open, while 2, 3
// and 100 all end the line and are written at 2. Negative levels go through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    ::testing::Combine(::testing::Values(LevelCase{-1, false, -1}, LevelCase{0, false, 0},
                                         LevelCase{1, false, 1}, LevelCase{2, true, 2},
                                         LevelCase{3, true, 2}, LevelCase{100, true, 2}),
                       ::testing::Values(kBasic, kDetailed)),
    [](const ::testing::TestParamInfo<std::tuple<LevelCase, Channel>>& info) {
      const int level = std::get<0>(info.param).level;
      // Test names may not contain a minus sign, so level -1 becomes "minus1".
      return (level < 0 ? "minus" + std::to_string(-level) : std::to_string(level)) + "_" +
             std::get<1>(info.param).name;
    });

// ---- The line's text ------------------------------------------------------

struct TextCase {
  const char* name;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class LineTextTest : public ChannelTest,
                     public ::testing::WithParamInterface<std::tuple<TextCase, Channel>> {};

TEST_P(LineTextTest, IsThePrefixGluedToTheTextUnchanged) {
  const auto& [textCase, channel] = GetParam();
  // Any non-empty value turns the stamps off, which leaves the record as the one write to compare.
  setStampVariable(std::string("off"));
  channel.object->SetActive(true);
  channel.emit(2, textCase.text);
  const std::vector<CapturedWrite> writes = capture_.writes();
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0].text, std::string(channel.prefix) + textCase.text);
}

// Texts that a rewrite on the way would damage: empty, with separators like those of a stamp or
// prefix, with blanks at both ends, and with multi-byte characters, which must come back from
// KORUnicodeString as the same UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineTextTest,
    ::testing::Combine(
        ::testing::Values(TextCase{"empty", ""}, TextCase{"plain", "status"},
                          TextCase{"record", ":ProcessSet:,Abs:,0,|,Viewer:Open,step 1,412"},
                          TextCase{"blanks_kept", "  a  "},
                          TextCase{"utf8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"}),
        ::testing::Values(kBasic, kDetailed)),
    [](const ::testing::TestParamInfo<std::tuple<TextCase, Channel>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST_F(ChannelTest, EmptyTextGivesTheBarePrefix) {
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  // Empty text arrives in two forms, a converted empty literal here and a default-constructed
  // string on the next line; neither may suppress the record.
  ZEMAPCS_TXT(2, "");
  ZEMAPCSDETAILED_TXT(2, KORUnicodeString());
  EXPECT_EQ(capture_.lines("ZEMAPCS").size(), 1U);
  ASSERT_EQ(capture_.lines("ZEMAPCSDETAILED").size(), 1U);
  // A captured line joins the stamp and the record; the stamp "HH:MM:SS," takes 9 characters, so
  // the rest starts at index 9.
  EXPECT_EQ(capture_.lines("ZEMAPCS")[0].substr(9), "ZEMAPCS:");
  EXPECT_EQ(capture_.lines("ZEMAPCSDETAILED")[0].substr(9), "ZEMAPCSDETAILED:");
}

TEST_F(ChannelTest, StampAndLineFormOneLineOnTheirOwnChannel) {
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  ZEMAPCSDETAILED_TXT(2, "a");
  ZEMAPCS_TXT(3, "b");
  ZEMAPCSDETAILED_TXT(2, "c");

  const std::vector<CapturedWrite> writes = capture_.writes();
  const std::vector<std::string> order = {"ZEMAPCSDETAILED", "ZEMAPCSDETAILED", "ZEMAPCS",
                                          "ZEMAPCS", "ZEMAPCSDETAILED", "ZEMAPCSDETAILED"};
  ASSERT_EQ(writes.size(), order.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].channel, order[i]) << i;
    // Each record is two writes in a row on its own channel, so even indices hold stamps and odd
    // ones records. Three records give six writes.
    EXPECT_EQ(isStamp(writes[i].text), i % 2 == 0) << i << ": " << writes[i].text;
  }
  const std::vector<std::string> detailed = capture_.lines("ZEMAPCSDETAILED");
  ASSERT_EQ(detailed.size(), 2U);
  // The exact length shows that nothing sits between stamp and prefix or after the text: 9 for the
  // stamp plus the record itself.
  EXPECT_EQ(detailed[0].size(), 9 + std::string("ZEMAPCSDETAILED:a").size());
  EXPECT_EQ(detailed[0].substr(9), "ZEMAPCSDETAILED:a");
  EXPECT_EQ(detailed[1].substr(9), "ZEMAPCSDETAILED:c");
  ASSERT_EQ(capture_.lines("ZEMAPCS").size(), 1U);
  EXPECT_EQ(capture_.lines("ZEMAPCS")[0].substr(9), "ZEMAPCS:b");
}

// ---- Activation tests -----------------------------------------------------

struct ActiveCase {
  bool basic;
  bool detailed;
};

std::ostream& operator<<(std::ostream& out, const ActiveCase& c) {
  return out << c.basic << c.detailed;
}

class ActivationTest : public ChannelTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(ActivationTest, FollowsTheRunTimeSwitch) {
  const ActiveCase& c = GetParam();
  BasicTracePCS.SetActive(c.basic);
  DetailedTracePCS.SetActive(c.detailed);
  // The queries return an int, compared here with exactly 1 or 0 rather than with any non-zero
  // value.
  EXPECT_EQ(isBasicZEMAPCSTracesActive(), c.basic ? 1 : 0);
  EXPECT_EQ(isDetailedZEMAPCSTracesActive(), c.detailed ? 1 : 0);

  setStampVariable(std::string("1"));
  ZEMAPCS_TXT(2, "b");
  ZEMAPCSDETAILED_TXT(2, "d");
  EXPECT_EQ(capture_.lines("ZEMAPCS").size(), c.basic ? 1U : 0U);
  EXPECT_EQ(capture_.lines("ZEMAPCSDETAILED").size(), c.detailed ? 1U : 0U);

  // And back.
  BasicTracePCS.SetActive(!c.basic);
  // Both switches are inverted after lines have been written, which shows that the queries follow
  // the current state and are not held like the stamp decision.
  DetailedTracePCS.SetActive(!c.detailed);
  EXPECT_EQ(isBasicZEMAPCSTracesActive(), c.basic ? 0 : 1);
  EXPECT_EQ(isDetailedZEMAPCSTracesActive(), c.detailed ? 0 : 1);
}

// All four combinations, so that one switch answering for the other would show in the mixed cases.
INSTANTIATE_TEST_SUITE_P(Switches, ActivationTest,
                         ::testing::Values(ActiveCase{false, false}, ActiveCase{true, false},
                                           ActiveCase{false, true}, ActiveCase{true, true}),
                         [](const ::testing::TestParamInfo<ActiveCase>& info) {
                           return std::string(info.param.basic ? "basic" : "nobasic") + "_" +
                                  (info.param.detailed ? "detailed" : "nodetailed");
                         });

}  // namespace
