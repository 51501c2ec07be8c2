// The scope helper: an In report when a scope opens and an Out report when it
// closes, however it closes, with the caller's level, texts and the
// enclosing function's name.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ZEMACommon/Scope.h"
#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

static_assert(std::is_nothrow_destructible_v<PCSScope>, "the Out report never throws");
static_assert(!std::is_copy_constructible_v<PCSScope> && !std::is_move_constructible_v<PCSScope>,
              "one scope, one pair");

class ScopeTest : public TrackerTest {
 protected:
  // One entry per report: "mode mark class:function information", from the
  // report's ProcessSet record.
  std::vector<std::string> reports() const {
    std::vector<std::string> result;
    for (const std::vector<std::string>& fields : records()) {
      if (fields.size() > 5 && fields[0] == ":ProcessSet:") {
        result.push_back(fields[1] + " " + fields[3] + " " + fields[4] + " " + fields[5]);
      }
    }
    return result;
  }
};

void inner() { ZEMAPCS_SCOPE(2, "C", "inner"); }

void outer() {
  ZEMAPCS_SCOPE(2, "C", "outer");
  inner();
}

int returnsEarly(bool early) {
  ZEMAPCS_SCOPE(2, "C", "early");
  if (early) return 1;
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "C", "middle", PCSMark_Neutral, "i");
  return 2;
}

void throwsThrough() {
  ZEMAPCS_SCOPE(2, "C", "throws");
  throw std::runtime_error("failed");
}

TEST_F(ScopeTest, NestedScopesCloseInnerFirst) {
  outer();
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Chn: => C:outer outer",
                           "Chn: => C:inner inner",
                           "Chn: <= C:inner inner",
                           "Chn: <= C:outer outer",
                       }));
}

TEST_F(ScopeTest, EarlyReturnMakesTheOutReport) {
  EXPECT_EQ(returnsEarly(true), 1);
  EXPECT_EQ(returnsEarly(false), 2);
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Chn: => C:returnsEarly early",
                           "Chn: <= C:returnsEarly early",
                           "Chn: => C:returnsEarly early",
                           "Abs: | C:middle i",
                           "Chn: <= C:returnsEarly early",
                       }));
}

TEST_F(ScopeTest, OutReportIsMadeWhileAnExceptionUnwinds) {
  std::vector<std::string> atCatch;
  try {
    throwsThrough();
  } catch (const std::runtime_error&) {
    atCatch = reports();
  }
  EXPECT_EQ(atCatch, (std::vector<std::string>{
                         "Chn: => C:throwsThrough throws",
                         "Chn: <= C:throwsThrough throws",
                     }));
}

// The object keeps the texts it was given and passes its level to both
// reports: level 2 writes whole lines, level 1 leaves each record's line open.
TEST_F(ScopeTest, ObjectPassesLevelAndTextsToBothReports) {
  { const PCSScope scope(2, "Cls", "Fn", "info"); }
  EXPECT_EQ(reports(), (std::vector<std::string>{"Chn: => Cls:Fn info", "Chn: <= Cls:Fn info"}));
  for (int level : {2, 1}) {
    capture_.clear();
    { const PCSScope scope(level, "Cls", "Fn", "info"); }
    std::size_t records = 0;
    for (const CapturedWrite& write : capture_.writes()) {
      if (write.channel != kDetailed) continue;
      ++records;
      EXPECT_EQ(write.endsLine, level == 2) << write.text;
      EXPECT_EQ(write.level, level) << write.text;
    }
    EXPECT_EQ(records, 18u) << "level " << level;  // nine records for each of In and Out
  }
}

TEST_F(ScopeTest, WithChannelsOffNothingIsSampledOrWritten) {
  BasicTracePCS.SetActive(false);
  DetailedTracePCS.SetActive(false);
  SampleCounter counter;
  outer();
  EXPECT_EQ(counter.samples(), 0);
  EXPECT_TRUE(detailedLines().empty());
  EXPECT_TRUE(basicLines().empty());
}

}  // namespace
}  // namespace zema::testing
