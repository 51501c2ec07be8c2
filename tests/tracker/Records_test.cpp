// The records of the four reports with known counters: every field of every
// group in every mode, the caller's texts and the marks.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

using Fields = std::vector<std::string>;

// Figures a while after those of setTypicalFigures: some rise, some fall,
// some stay.
void setLaterFigures(FakeStatus& f) {
  // The three times are moved on from their present values while the other figures are set
  // outright, so a second call would shift the times again. Elapsed goes from 95 s to 105 s.
  f.systemTime += 10 * kFileTimeUnitsPerSecond;
  f.kernelTime += 1 * kFileTimeUnitsPerSecond;
  f.userTime += 2 * kFileTimeUnitsPerSecond;
  f.memory.PageFaultCount = 1500;
  f.memory.PagefileUsage = 85 * kMB;
  // Falls to zero, so the change is -1; an unsigned difference would wrap to a huge number here.
  f.memory.QuotaNonPagedPoolUsage = 0;
  f.memory.PeakWorkingSetSize = 130 * kMB;
  f.memory.WorkingSetSize = 130 * kMB;
  // Falls from 80 MB to 70 MB while the working set rises, which gives a change of -10 beside one
  // of +30 in the same record.
  f.memory.PrivateUsage = 70 * kMB;
  f.status.dwMemoryLoad = 55;
  f.status.ullAvailPhys = 7000 * kMB;
  f.status.ullAvailPageFile = 15000 * kMB;
  f.status.ullAvailVirtual = 134'216'000 * kMB;
  // The commit figures are printed as given, in pages, unlike the physical and kernel figures
  // below, which are printed in MB.
  f.performance.CommitTotal = 2'100'000;
  f.performance.CommitPeak = 2'600'000;
  // With 4 KB pages, 1792000 * 4 / 1024 is 7000, in step with ullAvailPhys above.
  f.performance.PhysicalAvailable = 1'792'000;  // 7000 MB
  f.performance.SystemCache = 327'680;          // 1280 MB
  f.performance.KernelTotal = 30'720;           // 120 MB
  f.performance.KernelPaged = 15'360;           // 60 MB
  f.performance.KernelNonpaged = 15'360;
  f.performance.ProcessCount = 149;
  f.performance.ThreadCount = 950;
  f.performance.HandleCount = 5100;
}

// Indexed by group number less one. The time label alone has no colon at its end.
const char* const kLabels[9] = {":Time",         ":ProcessPage:", ":ProcessQuota:",
                                ":ProcessSet:",  ":MemoryLoad:",  ":MemoryCommit:",
                                ":MemorySys:",   ":MemoryKernel:", ":MemoryCount:"};

// The value fields of the nine records, groups 1 to 9.
const std::vector<Fields> kTypicalValues = {
    {"2024-03-05 08:12:40", "3", "12", "95"},
    {"1200", "80", "90"},
    {"0", "0", "1", "2"},
    {"120", "100", "80"},
    {"50", "16384", "8192", "24000", "16000", "134217727", "134217000"},
    {"2000000", "6000000", "2500000"},
    {"16384", "8192", "1024"},
    {"100", "50", "50", "4"},
    {"150", "900", "5000"},
};

// Later figures minus typical ones.
const std::vector<Fields> kChanges = {
    {"2024-03-05 08:12:40", "1", "2", "10"},
    {"300", "5", "0"},
    {"0", "0", "-1", "0"},
    {"10", "30", "-10"},
    {"5", "0", "-1192", "0", "-1000", "0", "-1000"},
    {"100000", "0", "100000"},
    {"0", "-1192", "256"},
    {"20", "10", "10", "0"},
    {"-1", "50", "100"},
};

// The absolute values of the later figures: typical plus change.
const std::vector<Fields> kLaterValues = {
    {"2024-03-05 08:12:40", "4", "14", "105"},
    {"1500", "85", "90"},
    {"0", "0", "0", "2"},
    {"130", "130", "70"},
    {"55", "16384", "7000", "24000", "15000", "134217727", "134216000"},
    {"2100000", "6000000", "2600000"},
    {"16384", "7000", "1280"},
    {"120", "60", "60", "4"},
    {"149", "950", "5100"},
};

using Report = void (*)(int, const char*, const char*, ZEMAPCSTrackerMark, const char*);

struct ModeCase {
  const char* name;
  Report report;
  const char* tag;
  // Also decides whether the later figures are set; without it the report sees the typical ones.
  bool takeReferenceFirst;  // a reference point (number 1) at the typical figures
  // The number printed in the record. It stays 0 for an absolute report even after a reference was
  // taken, and is 1 for the first reference itself and for the changes measured after it.
  const char* reference;
  // Nine rows, one for each group. The first time value is the start time and stays a date even
  // among the changes.
  const std::vector<Fields>* values;
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c) { return out << c.name; }

class RecordTest : public TrackerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RecordTest, EveryGroupFieldByField) {
  const ModeCase& c = GetParam();
  setKnownStart();
  if (c.takeReferenceFirst) {
    // This call serves two modes: it is the reference point for Rel and also the last report
    // before Chn, so both expect the same changes.
    ZemalinkPCSTracker::PCSTop_ResetReference(2, "Viewer", "Open", PCSMark_Neutral, "ref");
    setLaterFigures(fake_);
  }
  // Drops the records of the reference report, so that exactly nine remain to be compared.
  capture_.clear();
  c.report(2, "Viewer", "Open", PCSMark_In, "load model");
  const auto got = records();
  ASSERT_EQ(got.size(), 9U);
  // Six lead fields plus the values of the group: 6 + 4 for the time, 6 + 7 for the memory load.
  // As the counts are written out on their own, a value missing from both the table and the record
  // still fails.
  const std::size_t expectedCounts[9] = {10, 9, 10, 9, 13, 9, 9, 10, 9};
  for (std::size_t g = 0; g < 9; ++g) {
    SCOPED_TRACE(kLabels[g]);
    Fields expected = {kLabels[g], c.tag, c.reference, "=>", "Viewer:Open", "load model"};
    expected.insert(expected.end(), (*c.values)[g].begin(), (*c.values)[g].end());
    EXPECT_EQ(got[g], expected);
    EXPECT_EQ(got[g].size(), expectedCounts[g]);
  }
}

// The second case takes a reference and still expects the full later values, which shows that an
// absolute report subtracts nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, RecordTest,
    ::testing::Values(
        ModeCase{"Abs", ZemalinkPCSTracker::PCSTop_AbsGen, "Abs:", false, "0", &kTypicalValues},
        ModeCase{"Abs_after_a_reference", ZemalinkPCSTracker::PCSTop_AbsGen, "Abs:", true, "0",
                 &kLaterValues},
        ModeCase{"Ref", ZemalinkPCSTracker::PCSTop_ResetReference, "Ref:", false, "1",
                 &kTypicalValues},
        ModeCase{"Rel", ZemalinkPCSTracker::PCSTop_DeltaFromReference, "Rel:", true, "1",
                 &kChanges},
        ModeCase{"Chn", ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop, "Chn:", true, "1",
                 &kChanges}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---- The caller's texts --------------------------------------------------------

struct TextCase {
  const char* name;
  // The three input texts may be nullptr, which must print the same as an empty text.
  const char* className;
  const char* functionName;
  const char* information;
  // Both texts joined by a colon. The colon is there even when both are empty, so the field itself
  // is never empty.
  const char* classAndFunction;
  const char* informationField;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class CallerTextTest : public TrackerTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(CallerTextTest, AppearInEveryRecordAndProbeLine) {
  const TextCase& c = GetParam();
  ZemalinkPCSTracker::PCSTop_AbsGen(2, c.className, c.functionName, PCSMark_Out, c.information);
  // The commas at both ends make the comparison cover whole fields: an information text with
  // something extra at its end would not match.
  const std::string lead = std::string(",<=,") + c.classAndFunction + "," + c.informationField + ",";
  const auto lines = detailedLines();
  // Nine holds for the text with a line break too, so a record counts as one entry however many
  // lines its text spans.
  ASSERT_EQ(lines.size(), 9U);
  for (std::size_t g = 0; g < lines.size(); ++g) {
    const std::string expectedStart = std::string("ZEMAPCSDETAILED:") + kLabels[g] + ",Abs:,0" + lead;
    EXPECT_EQ(lines[g].compare(0, expectedStart.size(), expectedStart), 0)
        << lines[g] << "\n  should begin with " << expectedStart;
  }
  const auto probe = basicLines();
  ASSERT_EQ(probe.size(), 2U);
  // 14 is the length of "ZEMAPCS::Time:" and 16 below that of "ZEMAPCS::Memory:". Only the start
  // is compared, as the figures that follow are not under test here.
  EXPECT_EQ(probe[0].compare(0, 14 + lead.size(), std::string("ZEMAPCS::Time:") + lead), 0)
      << probe[0];
  EXPECT_EQ(probe[1].compare(0, 16 + lead.size(), std::string("ZEMAPCS::Memory:") + lead), 0)
      << probe[1];
}

// Commas separate the fields, so each one in a caller's text becomes a tilde, one for one: ",,"
// gives "~~". Colons separate no fields and are kept, even in the class name.
INSTANTIATE_TEST_SUITE_P(
    Texts, CallerTextTest,
    ::testing::Values(
        TextCase{"commas_become_tildes", "A,B", "f", "x,y,z", "A~B:f", "x~y~z"},
        TextCase{"colons_are_kept", "Ns::Klass", "Run", "a:b", "Ns::Klass:Run", "a:b"},
        TextCase{"line_break_passes_through", "C", "F", "two\nlines", "C:F", "two\nlines"},
        TextCase{"empty_texts", "", "", "", ":", ""},
        TextCase{"absent_texts", nullptr, nullptr, nullptr, ":", ""},
        TextCase{"only_commas", ",", ",,", ",,,", "~:~~", "~~~"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(CallerTextTest, EmptyTextsGiveAColonAloneAndAnEmptyInformationField) {
  ZemalinkPCSTracker::PCSTop_AbsGen(2, "", "", PCSMark_Neutral, "");
  const auto lines = detailedLines();
  ASSERT_EQ(lines.size(), 9U);
  // The ":" between commas is class:function, and the two commas after it enclose the empty
  // information field, so the values still start at the seventh field.
  EXPECT_EQ(lines[1], "ZEMAPCSDETAILED::ProcessPage:,Abs:,0,|,:,,1200,80,90");
}

TEST_F(CallerTextTest, TheCallersOwnTextsAreLeftAlone) {
  // Writable arrays, so that replacing the commas in place would be seen in the checks below.
  char className[] = "A,B";
  char functionName[] = "f,g";
  char information[] = "x,y,z";
  ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, className, functionName, PCSMark_In,
                                                 information);
  ZemalinkPCSTracker::ProbePhysicalMemoryLimit(2, className, functionName, PCSMark_In,
                                               information);
  EXPECT_STREQ(className, "A,B");
  EXPECT_STREQ(functionName, "f,g");
  EXPECT_STREQ(information, "x,y,z");
  // The record does show tildes, so the replacement took place, but on text other than the
  // caller's.
  EXPECT_EQ(splitFields(withoutPrefix(detailedLines()[0], kDetailed))[4], "A~B:f~g");
}

// ---- Marks ------------------------------------------------------------------------

struct MarkCase {
  // An int, so that the cases can also hold numbers such as 7 and -1, which print as "?".
  int mark;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& c) { return out << c.mark; }

class MarkTest : public TrackerTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkTest, PrintsItsText) {
  const MarkCase& c = GetParam();
  const auto mark = static_cast<ZEMAPCSTrackerMark>(c.mark);
  ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "C", "F", mark, "i");
  for (const auto& record : records()) {
    ASSERT_GE(record.size(), 4U);
    EXPECT_EQ(record[3], c.text) << record[0];
  }
  for (const std::string& line : basicLines()) {
    // A probe line has its mark right after the prefix, at index 1; in a record the label, mode
    // and reference come first, which puts it at 3.
    EXPECT_EQ(splitFields(line)[1], c.text) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkTest,
                         ::testing::Values(MarkCase{0, "|"}, MarkCase{1, "=>"}, MarkCase{2, "<="},
                                           MarkCase{3, "?"}, MarkCase{7, "?"}, MarkCase{-1, "?"}),
                         [](const ::testing::TestParamInfo<MarkCase>& info) {
                           // A minus sign is not allowed in a test name, so -1 is spelled
                           // "mark_minus_1".
                           return info.param.mark < 0
                                      ? "mark_minus_" + std::to_string(-info.param.mark)
                                      : "mark_" + std::to_string(info.param.mark);
                         });

}  // namespace
}  // namespace zema::testing
