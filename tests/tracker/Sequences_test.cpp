// Sequences of tracker operations, as tables of steps: the reference numbers
// and the baselines each report measures from, before Init, across Init, with
// the detailed channel switched off, and after the teardown.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

// Abs, Chn, Rel and Ref each run the report whose records carry that tag. The first Init, with the
// channel on, ends with a Ref report too. The Detailed values and IndexAtMax only change state, so
// their steps expect no record.
enum class Op { Init, Abs, Chn, Rel, Ref, Teardown, DetailedOff, DetailedOn, IndexAtMax };

// The teardown as a host reaches it: destroying an object of a derived class.
struct TrackerObject : ZemalinkPCSTracker {};

struct Step {
  Op op;
  std::uint64_t workingSetMB;  // the working set from this step on; 0: unchanged
  // Expected, for a step that writes records: the mode tag, the reference
  // field and the WorkingSetSize column of every record set it writes. A
  // null tag: the step writes no record.
  const char* tag;
  // Compared as printed text, because the field can be empty: "" before the first reference point,
  // "0" after a teardown. Abs rows have "0" whatever the index is.
  const char* reference;
  const char* workingSet;
};

// The steps of a case share one fixture, so tracker state and fake figures carry over from row to
// row and a row cannot be moved on its own. The name becomes part of the gtest name: it must be
// unique in the table and hold only letters, digits and underscores.
struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) { return out << c.name; }

class SequenceTest : public TrackerTest, public ::testing::WithParamInterface<SequenceCase> {
 protected:
  void run(Op op) {
    switch (op) {
      case Op::Init:
        ZemalinkPCSTracker::Init(2, "C", "F", PCSMark_Neutral, "i");
        break;
      case Op::Abs:
        ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_Neutral, "i");
        break;
      case Op::Chn:
        ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "C", "F", PCSMark_Neutral, "i");
        break;
      case Op::Rel:
        ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "C", "F", PCSMark_Neutral, "i");
        break;
      case Op::Ref:
        ZemalinkPCSTracker::PCSTop_ResetReference(2, "C", "F", PCSMark_Neutral, "i");
        break;
      case Op::Teardown: {
        // The object exists only to be destroyed at the end of this block, which is the teardown.
        // The braces are also needed because a later case label may not jump past an initialised
        // local.
        const TrackerObject tracker;
        (void)tracker;
        break;
      }
      case Op::DetailedOff:
        DetailedTracePCS.SetActive(false);
        break;
      case Op::DetailedOn:
        DetailedTracePCS.SetActive(true);
        break;
      case Op::IndexAtMax:
        // Writes straight into the tracker's index, as counting up to 2^32 - 1 by resets would
        // take far too long. The next reset wraps to 0 and the one after it gives 1.
        TrackerAccess::referenceIndex() = 4'294'967'295U;
        break;
    }
  }
};

TEST_P(SequenceTest, EachStepWritesTheExpectedReferenceAndValues) {
  BasicTracePCS.SetActive(false);  // only the records matter here
  const SequenceCase& c = GetParam();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (step.workingSetMB != 0) {
      fake_.memory.WorkingSetSize = step.workingSetMB * kMB;
    }
    // Drops the captured output of earlier steps but not the tracker's state: the baselines must
    // survive for the next difference.
    capture_.clear();
    run(step.op);
    // Init's own header records come first; the records of a report are the
    // last nine lines.
    auto got = records();
    // Has to come before the comparisons: a null tag must not reach a string comparison, and a
    // silent step would fail the demand for nine records.
    if (step.tag == nullptr) {
      EXPECT_TRUE(got.empty()) << got.size() << " records";
      continue;
    }
    ASSERT_GE(got.size(), 9U);
    // After the first Init there are 46 records: 37 headers, then the nine of the reference point,
    // which stay. The size check above keeps end() - 9 from pointing before the beginning.
    got.erase(got.begin(), got.end() - 9);
    for (const auto& record : got) {
      ASSERT_GE(record.size(), 9U);
      EXPECT_EQ(record[1], step.tag) << record[0];
      EXPECT_EQ(record[2], step.reference) << record[0];
    }
    EXPECT_EQ(got[3][0], ":ProcessSet:");
    // Six lead fields (group, tag, index, mark, caller, information) fill 0 to 5, so 7 is the
    // second figure of the group.
    EXPECT_EQ(got[3][7], step.workingSet);
  }
}

// The last text of a row can be worked out by hand. In the chain case 130 - 100 gives 30, 110 -
// 130 gives -20, and Rel gives 110 - 100 = 10, the sum of both. With the channel off, 200 is never
// sampled, so the next Chn at 210 measures from 100 and prints 110. After the teardown the
// baselines are zero, so 120 comes out whole; the second Init stays silent, and the next Ref
// numbers from 1 again.
INSTANTIATE_TEST_SUITE_P(
    Steps, SequenceTest,
    ::testing::Values(
        SequenceCase{"numbering_across_init",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::Rel, 0, "Rel:", "1", "0"},
                      {Op::Chn, 0, "Chn:", "1", "0"},
                      {Op::Ref, 0, "Ref:", "2", "100"},
                      {Op::Rel, 110, "Rel:", "2", "10"},
                      {Op::Abs, 0, "Abs:", "0", "110"}}},
        SequenceCase{"two_resets_before_init_then_1_again",
                     {{Op::Ref, 100, "Ref:", "1", "100"},
                      {Op::Ref, 0, "Ref:", "2", "100"},
                      {Op::Init, 0, "Ref:", "1", "100"},
                      {Op::Ref, 0, "Ref:", "2", "100"}}},
        SequenceCase{"largest_index_is_followed_by_0",
                     {{Op::IndexAtMax, 0, nullptr, "", ""},
                      {Op::Ref, 100, "Ref:", "0", "100"},
                      {Op::Ref, 0, "Ref:", "1", "100"}}},
        SequenceCase{"chain_sums_to_the_difference_from_the_reference",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::Chn, 130, "Chn:", "1", "30"},
                      {Op::Chn, 110, "Chn:", "1", "-20"},
                      {Op::Rel, 0, "Rel:", "1", "10"}}},
        SequenceCase{"abs_and_rel_between_chn_reports_change_nothing",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::Chn, 130, "Chn:", "1", "30"},
                      {Op::Abs, 150, "Abs:", "0", "150"},
                      {Op::Rel, 0, "Rel:", "1", "50"},
                      {Op::Chn, 160, "Chn:", "1", "30"},
                      {Op::Rel, 0, "Rel:", "1", "60"}}},
        SequenceCase{"reset_between_chn_reports_restarts_the_chain",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::Chn, 130, "Chn:", "1", "30"},
                      {Op::Ref, 140, "Ref:", "2", "140"},
                      {Op::Chn, 150, "Chn:", "2", "10"},
                      {Op::Rel, 0, "Rel:", "2", "10"}}},
        SequenceCase{"detailed_channel_off_leaves_no_trace",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::DetailedOff, 0, nullptr, "", ""},
                      {Op::Chn, 200, nullptr, "", ""},
                      {Op::Ref, 0, nullptr, "", ""},
                      {Op::Abs, 0, nullptr, "", ""},
                      {Op::Rel, 0, nullptr, "", ""},
                      {Op::DetailedOn, 0, nullptr, "", ""},
                      {Op::Chn, 210, "Chn:", "1", "110"},
                      {Op::Ref, 0, "Ref:", "2", "210"}}},
        SequenceCase{"detailed_channel_off_during_init",
                     {{Op::DetailedOff, 0, nullptr, "", ""},
                      {Op::Init, 100, nullptr, "", ""},
                      {Op::DetailedOn, 0, nullptr, "", ""},
                      {Op::Rel, 0, "Rel:", "", "100"},
                      {Op::Chn, 0, "Chn:", "", "100"},
                      {Op::Chn, 120, "Chn:", "", "20"},
                      {Op::Ref, 0, "Ref:", "1", "120"}}},
        SequenceCase{"before_init",
                     {{Op::Rel, 100, "Rel:", "", "100"},
                      {Op::Chn, 0, "Chn:", "", "100"},
                      {Op::Chn, 90, "Chn:", "", "-10"},
                      {Op::Abs, 0, "Abs:", "0", "90"}}},
        SequenceCase{"after_the_teardown",
                     {{Op::Init, 100, "Ref:", "1", "100"},
                      {Op::Chn, 120, "Chn:", "1", "20"},
                      {Op::Teardown, 0, nullptr, "", ""},
                      {Op::Init, 0, nullptr, "", ""},
                      {Op::Rel, 0, "Rel:", "0", "120"},
                      {Op::Chn, 0, "Chn:", "0", "120"},
                      {Op::Ref, 130, "Ref:", "1", "130"}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// ---- State that the tables do not show ------------------------------------------

using StateTest = TrackerTest;

TEST_F(StateTest, DetailedChannelOffTakesNoSampleAndChangesNoState) {
  ZemalinkPCSTracker::Init(2, "C", "F", PCSMark_Neutral, "i");
  DetailedTracePCS.SetActive(false);
  // Copies, taken after Init has filled both sets, to hold against the sets once the four silenced
  // reports have run.
  const MetricValues startSet = TrackerAccess::startSet();
  const MetricValues referenceSet = TrackerAccess::referenceSet();
  capture_.clear();
  fake_.memory.WorkingSetSize = 500 * kMB;
  SampleCounter counter;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "C", "F", PCSMark_Neutral, "i");
  EXPECT_EQ(counter.samples(), 0);
  EXPECT_TRUE(detailedLines().empty());
  EXPECT_EQ(basicLines().size(), 4U * 2U) << "the probe still writes its lines";
  // Still the 1 that Init gave: with the channel off, the reset above did not advance it.
  EXPECT_EQ(TrackerAccess::referenceIndex(), 1U);
  EXPECT_EQ(std::string(TrackerAccess::referenceIndexText()), "1");
  EXPECT_EQ(TrackerAccess::startSet().values, startSet.values);
  EXPECT_EQ(TrackerAccess::referenceSet().values, referenceSet.values);
}

TEST_F(StateTest, EachReportTakesOneSample) {
  SampleCounter counter;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "C", "F", PCSMark_Neutral, "i");
  EXPECT_EQ(counter.samples(), 4);
}

TEST_F(StateTest, BeforeInitTheTimeRecordHasAnEmptyStartAndElapsedFrom1601) {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_Neutral, "i");
  const auto lines = detailedLines();
  ASSERT_EQ(lines.size(), 9U);
  // The two commas after "i" enclose the missing start text. With a start of 0 nothing is taken
  // off the current time, so the last column is the whole count of seconds since 1601.
  EXPECT_EQ(lines[0], "ZEMAPCSDETAILED::Time,Abs:,0,|,C:F,i,,3,12,13354100055");
}

TEST_F(StateTest, TeardownClearsWhatInitClearsAndSetsTheTextTo0) {
  ZemalinkPCSTracker::Init(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "C", "F", PCSMark_Neutral, "i");
  _UserLoadLimit = 85.0;
  const std::string startText(TrackerAccess::startProcessTimeText());
  // Without filled values here, the comparison with empty ones after the teardown would prove
  // nothing.
  ASSERT_NE(TrackerAccess::startSet().values, MetricValues{}.values);
  {
    const TrackerObject tracker;
    (void)tracker;
  }
  // The index, the start time and both sets are cleared; the init flag, the load limit and the
  // printed start time stay as they were.
  EXPECT_EQ(TrackerAccess::referenceIndex(), 0U);
  EXPECT_EQ(std::string(TrackerAccess::referenceIndexText()), "0");
  EXPECT_EQ(TrackerAccess::startProcessTime(), 0U);
  EXPECT_EQ(TrackerAccess::startSet().values, MetricValues{}.values);
  EXPECT_EQ(TrackerAccess::referenceSet().values, MetricValues{}.values);
  EXPECT_TRUE(_InitDone);
  EXPECT_EQ(_UserLoadLimit, 85.0);
  EXPECT_EQ(std::string(TrackerAccess::startProcessTimeText()), startText);

  capture_.clear();
  ZemalinkPCSTracker::Init(2, "C", "F", PCSMark_Neutral, "i");
  // The init flag outlived the teardown, so this second Init does nothing: no write on either
  // channel and no new reference point.
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_EQ(TrackerAccess::referenceIndex(), 0U);
  EXPECT_EQ(std::string(TrackerAccess::referenceIndexText()), "0");
}

TEST_F(StateTest, TeardownFirstOnlyChangesTheReferenceText) {
  // The text has to start empty, or the change to "0" by a teardown without any Init before it
  // would not show.
  ASSERT_EQ(std::string(TrackerAccess::referenceIndexText()), "");
  TrackerAccess::runTeardown();
  EXPECT_EQ(std::string(TrackerAccess::referenceIndexText()), "0");
  EXPECT_TRUE(capture_.writes().empty());
  EXPECT_FALSE(_InitDone);
}

TEST_F(StateTest, CopyAssignmentCopiesNothing) {
  TrackerObject a;
  TrackerObject b;
  // Set while both objects are alive: each destructor is a teardown that zeroes the index, and
  // both run only after the checks below.
  TrackerAccess::referenceIndex() = 3;
  ZemalinkPCSTracker& result = (a = b);
  EXPECT_EQ(&result, &a);
  EXPECT_EQ(TrackerAccess::referenceIndex(), 3U);
}

// Nothing the library does changes it.
TEST_F(StateTest, DefaultUserIdentStaysADashThroughEveryOperation) {
  // The pointer is kept as well as the text checked at the end: one comparison catches a replaced
  // string, the other a text overwritten in place.
  const char* const before = TrackerAccess::defaultUserIdent();
  ZemalinkPCSTracker::Init(2, "C", "F", PCSMark_In, "i");
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::PCSTop_ResetReference(2, "C", "F", PCSMark_Neutral, "i");
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, "C", "F", PCSMark_Out, "i");
  TrackerAccess::runTeardown();
  EXPECT_EQ(TrackerAccess::defaultUserIdent(), before);
  EXPECT_STREQ(TrackerAccess::defaultUserIdent(), "-");
}

TEST(Module, MarkerReturns1OnEveryCall) {
  EXPECT_EQ(VARNOLD_PLX2_INTERNAL_ZEMACommon(), 1);
  EXPECT_EQ(VARNOLD_PLX2_INTERNAL_ZEMACommon(), 1);
}

}  // namespace
}  // namespace zema::testing
