// The KORTRACE_ACTIVE rule on its own, as a pure function of the variable's
// text. The child-process tests check the same rule through the real module.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ZEMACommon/host/TraceFacility.h"

namespace {

// One row of the table: a list's text and, separately for each of the two channel names, whether
// that list must switch it on.
struct ActivationCase {
  const char* name;
  const char* list;
  bool basic;
  bool detailed;
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const ActivationCase& c) { return out << c.name; }

class ActivationListTest : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationListTest, NamesTheChannels) {
  const ActivationCase& c = GetParam();
  // Both names are asked of every list because one is a prefix of the other: "ZEMAPCSDETAILED"
  // must give false here and true below, so a plain substring search would fail.
  EXPECT_EQ(zema::activationListNames(c.list, "ZEMAPCS"), c.basic);
  EXPECT_EQ(zema::activationListNames(c.list, "ZEMAPCSDETAILED"), c.detailed);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ActivationListTest,
    ::testing::Values(
        ActivationCase{"empty", "", false, false},
        ActivationCase{"basic", "ZEMAPCS", true, false},
        ActivationCase{"detailed", "ZEMAPCSDETAILED", false, true},
        ActivationCase{"both", "ZEMAPCS,ZEMAPCSDETAILED", true, true},
        ActivationCase{"both_reversed", "ZEMAPCSDETAILED,ZEMAPCS", true, true},
        ActivationCase{"all", "all", true, true},
        ActivationCase{"all_among_others", "OTHER,all", true, true},
        ActivationCase{"unknown", "OTHER", false, false},
        ActivationCase{"unknown_and_known", "OTHER,ZEMAPCSDETAILED", false, true},
        ActivationCase{"prefix_of_a_name", "ZEMAPCSDETAIL", false, false},
        ActivationCase{"longer_than_a_name", "ZEMAPCSX", false, false},
        ActivationCase{"blanks_around_names", " ZEMAPCS ,\tZEMAPCSDETAILED\t", true, true},
        ActivationCase{"empty_entries", ",,ZEMAPCS,,", true, false},
        ActivationCase{"only_commas_and_blanks", " , ,", false, false}),
    [](const ::testing::TestParamInfo<ActivationCase>& info) {
      // This becomes the test's name suffix, which GoogleTest requires to be unique within the
      // suite and free of blanks and dashes, hence row names such as "both_reversed".
      return std::string(info.param.name);
    });

}  // namespace
