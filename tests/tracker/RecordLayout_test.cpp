// Composing a data record from the fields it is given: every group's label,
// lead and value columns, with nothing taken from the module's own state.
#include "ZEMACommon/tracker/RecordLayout.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ZEMACommon/tracker/ModuleState.h"

namespace zema {
namespace {

struct GroupCase {
  int group;
  const char* expected;
};

std::ostream& operator<<(std::ostream& out, const GroupCase& c) { return out << "group " << c.group; }

class ComposeRecordTest : public ::testing::TestWithParam<GroupCase> {};

// Each figure's text is its metric's name, so a record shows which metric
// stands in which column.
TEST_P(ComposeRecordTest, PrintsTheGivenFieldsInTheGroupsColumns) {
  TextForms figures;
  for (const MetricInfo& info : kMetrics) {
    figures[indexOf(info.metric)] = info.name;
    _CUS_[indexOf(info.metric)] = "module";  // not what is given: must not show
  }
  const RecordFields fields{Mode::Chn, "R7", "=>", CallerTexts{"C", "F", "I"}, "S", figures};
  KORUnicodeString lead("left over");
  composeRecordLead(lead, fields);
  KORUnicodeString record("left over");
  composeRecord(record, GetParam().group, std::string_view(lead), fields);
  EXPECT_EQ(std::string(record), GetParam().expected);
  for (KORUnicodeString& text : _CUS_) {
    text = KORUnicodeString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, ComposeRecordTest,
    ::testing::Values(
        GroupCase{1, ":Time,Chn:,R7,=>,C:F,I,S,CPU_KernelTime,CPU_UserTime,ElapsedTime"},
        GroupCase{2, ":ProcessPage:,Chn:,R7,=>,C:F,I,PageFaultCount,PagefileUsage,PeakPagefileUsage"},
        GroupCase{3, ":ProcessQuota:,Chn:,R7,=>,C:F,I,QuotaPagedPoolUsage,QuotaPeakPagedPoolUsage,"
                     "QuotaNonPagedPoolUsage,QuotaPeakNonPagedPoolUsage"},
        GroupCase{4, ":ProcessSet:,Chn:,R7,=>,C:F,I,PeakWorkingSetSize,WorkingSetSize,PrivateUsage"},
        GroupCase{5, ":MemoryLoad:,Chn:,R7,=>,C:F,I,Sys_MemoryLoad,Sys_TotalPhys,Sys_AvailPhys,"
                     "Sys_TotalPageFile,Sys_AvailPageFile,Sys_TotalVirtual,Sys_AvailVirtual"},
        GroupCase{6, ":MemoryCommit:,Chn:,R7,=>,C:F,I,CommitTotal,CommitLimit,CommitPeak"},
        GroupCase{7, ":MemorySys:,Chn:,R7,=>,C:F,I,PhysicalTotal,PhysicalAvailable,SystemCache"},
        GroupCase{8, ":MemoryKernel:,Chn:,R7,=>,C:F,I,KernelTotal,KernelPaged,KernelNonpaged,PageSize"},
        GroupCase{9, ":MemoryCount:,Chn:,R7,=>,C:F,I,ProcessCount,ThreadCount,HandleCount"}),
    [](const ::testing::TestParamInfo<GroupCase>& info) {
      return "group_" + std::to_string(info.param.group);
    });

}  // namespace
}  // namespace zema
