// Init: the start line and the 37 header records against the hand-written
// fixture, the load limit, the start time and the channels at the first call.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

using InitTest = TrackerTest;

// The fixture's 38 lines cover both channels: golden[0] is the start line expected on the basic
// channel, golden[1] to golden[37] are the header records expected on the detailed one. Hence the
// shift by one in the loop, where detailed[0] is checked against golden[1].
TEST_F(InitTest, WritesTheStartLineAndTheHeaderRecordsOfTheFixture) {
  const std::vector<std::string> golden = fixtureLines("header_records.txt");
  ASSERT_EQ(golden.size(), 38U);
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");

  const auto basic = basicLines();
  ASSERT_FALSE(basic.empty());
  EXPECT_EQ(basic[0], golden[0]);

  const auto detailed = detailedLines();
  // The nine records after the headers come from the reference point that Init takes itself.
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(detailed.size(), 37U + 9U);
  for (std::size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(detailed[i], golden[i + 1]) << "header record " << i;
  }
  // Then the first reference point, with the caller's texts.
  EXPECT_EQ(detailed[37], "ZEMAPCSDETAILED::Time,Ref:,1,=>,Host:main,start,2024-03-05 08:12:40,3,12,95");
  // The probe lines that the reference point runs follow the start line.
  ASSERT_EQ(basic.size(), 3U);
  // rfind with position 0 matches only at the start of the line, so the figures that follow the
  // prefix stay out of this check.
  EXPECT_EQ(basic[1].rfind("ZEMAPCS::Time:,=>,Host:main,start, Elapsed=95 s,", 0), 0U) << basic[1];
  EXPECT_EQ(basic[2].rfind("ZEMAPCS::Memory:,=>,Host:main,start, Load=50%", 0), 0U) << basic[2];
}

TEST_F(InitTest, HeaderRecordsHaveAsManyFieldsAsTheRecordsTheyName) {
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  const auto got = records();
  ASSERT_EQ(got.size(), 46U);
  EXPECT_EQ(got[0].size(), 13U);
  for (std::size_t i = 1; i < 37; ++i) {
    // After the first record, the 36 headers form four runs of nine, and each run names the same
    // nine kinds of record in the same order. Headers 1, 10, 19 and 28 are thus all compared with
    // got[37], and header 36 with got[45], the last record. A record kind added or moved in Init
    // breaks this arithmetic.
    const std::vector<std::string>& data = got[37 + (i - 1) % 9];
    EXPECT_EQ(got[i].size(), data.size()) << got[i][0] << " " << got[i][1];
    EXPECT_EQ(got[i][0], data[0]);
  }
}

// ---- Load limit --------------------------------------------------------------

struct LimitCase {
  const char* name;
  std::optional<std::string> text;  // the variable at load; nullopt: unset
  double limit;
};

// gtest finds this operator through the type's namespace and prints the case by name when a check
// fails.
std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class LoadLimitTest : public TrackerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LoadLimitTest, InitAppliesTheTextReadAtLoad) {
  const LimitCase& c = GetParam();
  // The pointer borrows the parameter's own string, which gtest keeps for the whole test, so it is
  // still valid when Init reads it. An unset variable is a null pointer, distinct from the empty
  // text.
  _UserLoadLimitEnv = c.text ? c.text->c_str() : nullptr;
  _UserLoadLimit = 42.0;  // Init replaces it, whatever the text
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_EQ(_UserLoadLimit, c.limit);
}

// Whole numbers from 1 to 100 are kept; the other texts here give 100. 4294967297 is 2^32 + 1: cut
// to 32 bits it would become 1, a valid limit, so the expected 100 shows that the value is not
// truncated first.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoadLimitTest,
    ::testing::Values(LimitCase{"unset", std::nullopt, 100.0}, LimitCase{"empty", "", 100.0},
                      LimitCase{"zero", "0", 100.0}, LimitCase{"not_a_number", "abc", 100.0},
                      LimitCase{"above_100", "250", 100.0}, LimitCase{"one", "1", 1.0},
                      LimitCase{"hundred", "100", 100.0}, LimitCase{"eighty_five", "85", 85.0},
                      LimitCase{"hundred_and_one", "101", 100.0},
                      LimitCase{"too_big_for_32_bits", "4294967297", 100.0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(InitTest, SecondCallKeepsTheLimitOfTheFirst) {
  _UserLoadLimitEnv = "85";
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  // A valid limit on purpose: if the second call read the text again, the limit would drop to 1.
  _UserLoadLimitEnv = "1";
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_EQ(_UserLoadLimit, 85.0);
}

// ---- Channels at the first call, and the start time ------------------------------

TEST_F(InitTest, BasicOnlyWritesTheStartLineThenTheProbeLines) {
  DetailedTracePCS.SetActive(false);
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  const auto basic = basicLines();
  ASSERT_EQ(basic.size(), 3U);
  EXPECT_EQ(basic[0], "ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:12:40, 13354099960 s");
  EXPECT_EQ(basic[1].rfind("ZEMAPCS::Time:,", 0), 0U);
  EXPECT_EQ(basic[2].rfind("ZEMAPCS::Memory:,", 0), 0U);
  EXPECT_TRUE(detailedLines().empty());
  // Init's reference point still runs its probe lines here, but with the detailed channel off it
  // does not advance the index.
  EXPECT_EQ(TrackerAccess::referenceIndex(), 0U);
}

TEST_F(InitTest, DetailedOnlyStillRecordsTheStartForTheTimeRecords) {
  BasicTracePCS.SetActive(false);
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_TRUE(basicLines().empty());
  const auto got = records();
  ASSERT_EQ(got.size(), 46U);
  EXPECT_EQ(got[37], (std::vector<std::string>{":Time", "Ref:", "1", "=>", "Host:main", "start",
                                               "2024-03-05 08:12:40", "3", "12", "95"}));
  // The start line is not written, yet the start is stored; the 95 s elapsed in the record above
  // are counted from it.
  EXPECT_EQ(TrackerAccess::startProcessTime(), kStartSeconds);
}

TEST_F(InitTest, BothInactiveWritesNothingButResetsAndSetsTheLimit) {
  BasicTracePCS.SetActive(false);
  DetailedTracePCS.SetActive(false);
  // Values that differ from the defaults, so that the checks below can tell a reset from a field
  // left untouched.
  TrackerAccess::referenceIndex() = 5;
  TrackerAccess::referenceIndexText() = "5";
  MetricValues stored;
  stored.values.fill(7);
  TrackerAccess::setStartSet(stored);
  TrackerAccess::setReferenceSet(stored);
  _UserLoadLimitEnv = "85";
  SampleCounter counter;
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_TRUE(_InitDone);
  EXPECT_EQ(_UserLoadLimit, 85.0);
  EXPECT_EQ(TrackerAccess::referenceIndex(), 0U);
  EXPECT_EQ(std::string(TrackerAccess::referenceIndexText()), "5") << "Init leaves the text alone";
  EXPECT_EQ(TrackerAccess::startSet().values, MetricValues{}.values);
  EXPECT_EQ(TrackerAccess::referenceSet().values, MetricValues{}.values);
  EXPECT_EQ(counter.samples(), 0);
  EXPECT_EQ(TrackerAccess::startProcessTime(), kStartSeconds);
  EXPECT_EQ(std::string(TrackerAccess::startProcessTimeText()), "2024-03-05 08:12:40");

  // Switched on later: a second Init writes nothing.
  BasicTracePCS.SetActive(true);
  DetailedTracePCS.SetActive(true);
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_EQ(counter.samples(), 0);
}

// A start that the times call cannot give is not recorded: no start text,
// 0 s in the start line, elapsed counted from 1601 in the first reference.
struct UnknownStartCase {
  const char* name;
  void (*set)(FakeStatus& fake);
  std::vector<std::string> timeRecord;  // the first reference point's Time record
};

std::ostream& operator<<(std::ostream& out, const UnknownStartCase& c) { return out << c.name; }

class UnknownStartTest : public TrackerTest,
                         public ::testing::WithParamInterface<UnknownStartCase> {};

TEST_P(UnknownStartTest, LeavesTheStartUnrecorded) {
  const UnknownStartCase& c = GetParam();
  c.set(fake_);
  // A stale value, so that the 0 below proves that Init overwrites the number.
  TrackerAccess::startProcessTime() = 99;
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_EQ(TrackerAccess::startProcessTime(), 0U);
  EXPECT_EQ(std::string(TrackerAccess::startProcessTimeText()), "");
  const auto basic = basicLines();
  ASSERT_FALSE(basic.empty());
  EXPECT_EQ(basic[0], "ZEMAPCS::Time Start Process: UTC Time =, 0 s");
  const auto got = records();
  ASSERT_EQ(got.size(), 46U);
  EXPECT_EQ(got[37], c.timeRecord);
}

// With no start the elapsed time is the current time itself: 13354099960 + 95 = 13354100055 s. The
// CPU times tell the causes apart: 0 and 0 when the call fails, 3 and 12 when only the creation
// time is missing.
INSTANTIATE_TEST_SUITE_P(
    Causes, UnknownStartTest,
    ::testing::Values(
        // No CPU times either.
        UnknownStartCase{"failed_times_call", [](FakeStatus& f) { f.timesFail = true; },
                         {":Time", "Ref:", "1", "=>", "Host:main", "start", "", "0", "0",
                          "13354100055"}},
        // The call succeeds, but could not tell the start.
        UnknownStartCase{"unknown_creation_time", [](FakeStatus& f) { f.creationTime = 0; },
                         {":Time", "Ref:", "1", "=>", "Host:main", "start", "", "3", "12",
                          "13354100055"}}),
    [](const ::testing::TestParamInfo<UnknownStartCase>& info) {
      return std::string(info.param.name);
    });

// Unlike the numeric start, which becomes 0, the text is left as it was when the call fails.
TEST_F(InitTest, FailedTimesCallKeepsAnEarlierStartText) {
  TrackerAccess::startProcessTimeText() = "2000-01-01 00:00:00";
  fake_.timesFail = true;
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  EXPECT_EQ(std::string(TrackerAccess::startProcessTimeText()), "2000-01-01 00:00:00");
}

TEST_F(InitTest, LaterCallsDoNothing) {
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  // Moves the index from 1, set by Init's own reference point, to 2. A repeated Init that reset
  // the state would show as a different index.
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "Host", "main", PCSMark_In, "second");
  const MetricValues startSet = TrackerAccess::startSet();
  // Clearing the capture and creating the counter only now limits both checks to what the repeated
  // Init does.
  capture_.clear();
  SampleCounter counter;
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "again");
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_EQ(counter.samples(), 0);
  EXPECT_EQ(TrackerAccess::referenceIndex(), 2U);
  EXPECT_EQ(TrackerAccess::startSet().values, startSet.values);
}

}  // namespace
}  // namespace zema::testing
