// The thread record: off by default (the output is then the same, byte for
// byte, as it always was); on, a tenth record after every report's nine and
// four header records after Init's 37, with the figures of the counter seam.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

// Every write of both channels, one line each: channel, "L" (whole line) or
// "P" (left open) with the level, then the text.
std::vector<std::string> writeLines(const TraceCapture& capture) {
  std::vector<std::string> lines;
  for (const CapturedWrite& write : capture.writes()) {
    // A whole line at level 2 becomes channel|L2|text, an open write at level 0 channel|P0|text.
    // With channel, level and line end beside the text, a change in any of them fails the
    // comparison with the fixture.
    lines.push_back(write.channel + "|" + (write.endsLine ? "L" : "P") +
                    std::to_string(write.level) + "|" + write.text);
  }
  return lines;
}

// A sequence of every operation, at levels 2 and 0, with a second sample.
void runEveryOperation(FakeStatus& fake) {
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_Neutral, "a,b");
  // Between the absolute report and the differences the user time grows by 3 s and the working set
  // by 7 MB, so the Chn and Rel records have a change to show. The order of calls is part of what
  // the fixture file holds.
  fake.userTime += 3 * kFileTimeUnitsPerSecond;
  fake.memory.WorkingSetSize += 7 * kMB;
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Viewer", "Load", PCSMark_In, "model");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Viewer", "Load", PCSMark_Out, "model");
  ZemalinkPCSTracker::PCSTop_ResetReference(0, "Viewer", "Open", PCSMark_Out, "");
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "Viewer", "Open", PCSMark_Neutral, "probe");
}

using DefaultOutputTest = TrackerTest;

// The fixture was written by the library before the thread record existed.
TEST_F(DefaultOutputTest, IsTheSameWriteForWriteAsBeforeTheThreadRecord) {
  // Relies on the thread record being off, which this test does not set itself; ThreadRecordTest
  // switches it off again after each of its tests.
  runEveryOperation(fake_);
  EXPECT_EQ(writeLines(capture_), fixtureLines("default_sequence.txt"));
}

// ---- The record on ----------------------------------------------------------

using Fields = std::vector<std::string>;

// The figures of FakeStatus::setTypicalFigures as the thread record prints
// them, in whole microseconds.
const Fields kTypicalThreadValues = {"4242", "4243", "1500000", "2500012", "3000000", "12000000",
                                     "worker"};

class ThreadRecordTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    TracesThreadRecords.store(true);  // as ZEMAPCS_TracesThreads=1 decides
  }
  void TearDown() override {
    // The switch is a global that outlives the fixture: left on, later tests in the same process
    // would find ten records where they count nine. It is undone before the base teardown, the
    // reverse of SetUp.
    TracesThreadRecords.store(false);
    TrackerTest::TearDown();
  }

  // The last record of the detailed channel, split into fields.
  Fields lastRecord() const {
    const auto got = records();
    // Gives an empty list when nothing was written, because back() on an empty vector is
    // undefined; a size check in the caller then reports it.
    return got.empty() ? Fields{} : got.back();
  }
};

using Report = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);

struct ModeCase {
  const char* name;
  Report report;
  const char* tag;
  const char* reference;  // after one reference point
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c) { return out << c.name; }

class ThreadRecordModeTest : public ThreadRecordTest,
                             public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ThreadRecordModeTest, FollowsTheNineRecordsWithTheReportsLeadAndAbsoluteValues) {
  const ModeCase& c = GetParam();
  setKnownStart();
  // Creates reference point 1. The report under test then prints 1 for Rel and Chn, 2 for Ref,
  // which makes the next point itself, and 0 for Abs.
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "Viewer", "Open", PCSMark_Neutral, "ref");
  // Later figures: the thread record still shows them as they are, in every mode.
  fake_.threadKernelTime += 20;        // 2 us
  fake_.userTime += 4;                 // less than 1 us: dropped
  // Times count in units of 100 ns, ten to a microsecond: 1234567 / 10 is 123456, and 3000000 +
  // 123456 gives the 3123456 expected below. A mode that subtracted the reference would print
  // 123456 instead.
  fake_.kernelTime += 1'234'567;       // 123456 us, the rest dropped
  fake_.threadId = 77;
  capture_.clear();
  c.report(2, "Viewer", "Open", PCSMark_In, "load model");
  const auto got = records();
  ASSERT_EQ(got.size(), 10U);
  EXPECT_EQ(got[8][0], ":MemoryCount:") << "the nine records come first, as always";
  // Only the tag and the index differ between the modes. The thread id 77 shows that the id is
  // read again for this report, not kept from the reference point.
  const Fields expected = {":Thread:", c.tag,  c.reference, "=>",       "Viewer:Open",
                           "load model", "4242", "77",       "1500002",  "2500012",
                           "3123456",  "12000000", "worker"};
  EXPECT_EQ(got[9], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ThreadRecordModeTest,
    ::testing::Values(ModeCase{"Abs", ZemalinkPCSTracker::PCSTop_AbsGen, "Abs:", "0"},
                      ModeCase{"Ref", ZemalinkPCSTracker::PCSTop_ResetReference, "Ref:", "2"},
                      ModeCase{"Rel", ZemalinkPCSTracker::PCSTop_DeltaFromReference, "Rel:", "1"},
                      ModeCase{"Chn", ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop, "Chn:", "1"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(ThreadRecordTest, CarriesTheSanitisedCallerTextsOfTheNine) {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "A,B", "f", PCSMark_Out, "x,y,z");
  const Fields record = lastRecord();
  // Six lead fields plus seven values; a comma let through from the caller's texts would split a
  // field and raise the count.
  ASSERT_EQ(record.size(), 13U);
  EXPECT_EQ(record[3], "<=");
  EXPECT_EQ(record[4], "A~B:f");
  EXPECT_EQ(record[5], "x~y~z");
}

TEST_F(ThreadRecordTest, InitWritesFourHeaderRecordsAfterTheThirtySeven) {
  ZemalinkPCSTracker::Init(2, "Host", "main", PCSMark_In, "start");
  const auto lines = detailedLines();
  ASSERT_EQ(lines.size(), 37U + 4U + 10U);
  const std::string titles =
      ",ClassName:FunctionName,Header,ProcessId(Number),ThreadId(Number),Thread Kernel "
      "Time(us),Thread User Time(us),Process Kernel Time(us),Process User Time(us),ThreadName";
  const std::vector<std::string> expected = {
      "ZEMAPCSDETAILED::Thread:,Abs:,Reference Index 0,=>In | <=Out" + titles,
      "ZEMAPCSDETAILED::Thread:,Ref:,Reference Index,=>In | <=Out" + titles,
      "ZEMAPCSDETAILED::Thread:,Rel:,Reference Index,=>In | <=Out" + titles,
      "ZEMAPCSDETAILED::Thread:,Chn:,Reference Index,=>In | <=Out" + titles,
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 37, lines.begin() + 41), expected);
  // rfind with position 0 tests for a prefix. The last of the 37 must still be the MemoryCount
  // header for Chn, so the new headers were appended, not mixed in.
  EXPECT_EQ(lines[36].rfind("ZEMAPCSDETAILED::MemoryCount:,Chn:,", 0), 0U) << lines[36];
  // As many fields as the column header and the thread records they name.
  const auto got = records();
  EXPECT_EQ(got[37].size(), got[0].size());
  EXPECT_EQ(got[37].size(), got.back().size());
  // Then the first reference point, whose tenth record is the thread's.
  Fields reference = {":Thread:", "Ref:", "1", "=>", "Host:main", "start"};
  reference.insert(reference.end(), kTypicalThreadValues.begin(), kTypicalThreadValues.end());
  EXPECT_EQ(got.back(), reference);
}

struct NameCase {
  const char* name;
  // A std::string rather than a C string, so that a name can hold a zero byte in the middle.
  std::string threadName;
  std::string printed;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class ThreadNameTest : public ThreadRecordTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ThreadNameTest, IsPrintedWithoutSeparatorsOrControlCharacters) {
  const NameCase& c = GetParam();
  fake_.threadName = c.threadName;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  const Fields record = lastRecord();
  ASSERT_EQ(record.size(), 13U) << "the name must not add fields";
  EXPECT_EQ(record[12], c.printed);
}

// Commas become ~, so the field count holds, while control characters vanish, 0x7f included. The
// explicit length 8 keeps the "w" after the embedded zero byte. Bytes from 0x80 up must stay:
// where char is signed they are negative, so a plain c < 0x20 test would drop them and break the
// UTF-8 case.
INSTANTIATE_TEST_SUITE_P(
    Names, ThreadNameTest,
    ::testing::Values(NameCase{"plain", "worker", "worker"},
                      NameCase{"commas", "pool,3,io", "pool~3~io"},
                      NameCase{"only_a_comma", ",", "~"},
                      NameCase{"line_break_and_tab", "a\nb\tc\r", "abc"},
                      NameCase{"other_controls", std::string("x\x01y\x1f\x7fz\0w", 8), "xyzw"},
                      NameCase{"colons_and_blanks_stay", "Ns::Pool 2", "Ns::Pool 2"},
                      NameCase{"utf8_stays", "w\xc3\xa4rk", "w\xc3\xa4rk"},
                      NameCase{"unset", "", ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(ThreadRecordTest, ARenamedThreadShowsItsNewNameAtItsNextReport) {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  EXPECT_EQ(lastRecord().back(), "worker");
  // The name is taken anew at each report, not remembered from the first; the cleared name further
  // down leaves an empty last field rather than the old text.
  fake_.threadName = "loader,2";
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Viewer", "Open", PCSMark_In, "info");
  EXPECT_EQ(lastRecord().back(), "loader~2");
  fake_.threadName.clear();
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Viewer", "Open", PCSMark_In, "info");
  EXPECT_EQ(lastRecord().back(), "");
}

TEST_F(ThreadRecordTest, FailedThreadTimesAreZero) {
  fake_.threadTimesFail = true;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  const Fields record = lastRecord();
  ASSERT_EQ(record.size(), 13U);
  // Only the two thread times drop to 0. Ids, process times and name come out as usual, so one
  // failed query does not blank the record.
  EXPECT_EQ(Fields(record.begin() + 6, record.end()),
            (Fields{"4242", "4243", "0", "0", "3000000", "12000000", "worker"}));
}

TEST_F(ThreadRecordTest, TheProbeLinesAreUnchanged) {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  const std::vector<std::string> withRecord = basicLines();
  TracesThreadRecords.store(false);
  capture_.clear();
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  EXPECT_EQ(basicLines(), withRecord);
  // Two empty lists would be equal as well, so the count shows there were lines to compare.
  ASSERT_EQ(withRecord.size(), 2U);
}

TEST_F(ThreadRecordTest, AnInactiveDetailedChannelAsksNothingOfTheThread) {
  // The channel outranks the switch: with thread records on but the channel inactive, no detailed
  // line appears, while the probe keeps its two lines.
  DetailedTracePCS.SetActive(false);
  fake_.threadName = "never,read";
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "Viewer", "Open", PCSMark_In, "info");
  EXPECT_TRUE(detailedLines().empty());
  EXPECT_EQ(basicLines().size(), 2U);
}

TEST_F(ThreadRecordTest, AtLevelZeroTheTenthRecordIsGluedOnLikeTheOthers) {
  ZemalinkPCSTracker::PCSTop_AbsGen(0, "Viewer", "Open", PCSMark_In, "info");
  const std::vector<CapturedWrite> writes = capture_.writes();
  std::size_t detailed = 0;
  for (const CapturedWrite& write : writes) {
    if (write.channel == kDetailed) {
      ++detailed;
      EXPECT_FALSE(write.endsLine);
      EXPECT_EQ(write.level, 0);
    }
  }
  // Without this count the loop would pass with no detailed write at all. Nine records and the
  // thread's make ten, each an open write of its own.
  EXPECT_EQ(detailed, 10U);
}

}  // namespace
}  // namespace zema::testing
