// The library's own output, read back by the report's parser: the tracker
// runs in this process on fake counters with a distinct figure for every
// metric, its lines go through the trace reader, and every figure must turn
// up in the column that the record layout gives it, with no line left unread.
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "read/layout.h"
#include "read/trace_reader.h"
#include "tracker/TrackerTest.h"

namespace zema::testing {
namespace {

using zemapcs_report::Frame;
using zemapcs_report::Group;
using zemapcs_report::HeaderRecord;
using zemapcs_report::Mode;
using zemapcs_report::ProbeKind;
using zemapcs_report::ProbeLine;
using zemapcs_report::Record;
using zemapcs_report::StartLine;
namespace column = zemapcs_report::column;

constexpr char kStartText[] = "2024-03-05 08:12:40";
constexpr std::uint64_t kSecond = kFileTimeUnitsPerSecond;
constexpr std::uint64_t kPageBytes = 4096;
constexpr std::uint64_t kPagesPerMB = kMB / kPageBytes;

// The counters of state `times`: each metric's figure, in its own unit, is
// distinct from every other and `times` times that of state 1. So state 2's
// changes from state 1 are state 1's figures again (but the page size's,
// which is 0).
void setState(FakeStatus& fake, std::uint64_t times) {
  fake.memory.PageFaultCount = times * 4321;
  fake.memory.PagefileUsage = times * 21 * kMB;
  fake.memory.PeakPagefileUsage = times * 22 * kMB;
  fake.memory.QuotaPagedPoolUsage = times * 41 * kMB;
  fake.memory.QuotaPeakPagedPoolUsage = times * 42 * kMB;
  fake.memory.QuotaNonPagedPoolUsage = times * 43 * kMB;
  fake.memory.QuotaPeakNonPagedPoolUsage = times * 44 * kMB;
  fake.memory.PeakWorkingSetSize = times * 31 * kMB;
  fake.memory.WorkingSetSize = times * 32 * kMB;
  fake.memory.PrivateUsage = times * 33 * kMB;
  fake.status.dwMemoryLoad = times * 51;
  fake.status.ullTotalPhys = times * 532 * kMB;
  fake.status.ullAvailPhys = times * 531 * kMB;
  fake.status.ullTotalPageFile = times * 544 * kMB;
  fake.status.ullAvailPageFile = times * 272 * kMB;
  fake.status.ullTotalVirtual = times * 552 * kMB;
  fake.status.ullAvailVirtual = times * 551 * kMB;
  fake.performance.CommitTotal = times * 61001;
  fake.performance.CommitLimit = times * 61002;
  fake.performance.CommitPeak = times * 61003;
  fake.performance.PhysicalTotal = times * 71 * kPagesPerMB;
  fake.performance.PhysicalAvailable = times * 72 * kPagesPerMB;
  fake.performance.SystemCache = times * 73 * kPagesPerMB;
  fake.performance.KernelTotal = times * 81 * kPagesPerMB;
  fake.performance.KernelPaged = times * 82 * kPagesPerMB;
  fake.performance.KernelNonpaged = times * 83 * kPagesPerMB;
  fake.performance.PageSize = kPageBytes;  // 4 KB in every state
  fake.performance.ProcessCount = times * 9001;
  fake.performance.ThreadCount = times * 9002;
  fake.performance.HandleCount = times * 9003;
  fake.creationTime = FakeStatus::kStart20240305081240;
  fake.kernelTime = times * 12 * kSecond;
  fake.userTime = times * 13 * kSecond;
  fake.systemTime = FakeStatus::kStart20240305081240 + times * 95 * kSecond;
}

// The record layout as readers of the trace rely on it: each group's
// columns, titled as in the "Abs:" header records, with the figure of the
// first state. The Time group opens with the start as text.
struct ExpectedColumn {
  std::string_view title;
  std::uint64_t figure;
};
const std::map<Group, std::vector<ExpectedColumn>> kLayout = {
    {Group::Time,
     {{"Start process Time(UTC)", 0}, {"Kernel Time(s)", 12}, {"User Time(s)", 13},
      {"Elapsed Time(s)", 95}}},
    {Group::ProcessPage,
     {{"PageFaultCount(Number)", 4321}, {"PagefileUsage(MB)", 21}, {"PeakPagefileUsage(MB)", 22}}},
    {Group::ProcessQuota,
     {{"QuotaPagedPoolUsage(MB)", 41},
      {"QuotaPeakPagedPoolUsage(MB)", 42},
      {"QuotaNonPagedPoolUsage(MB)", 43},
      {"QuotaPeakNonPagedPoolUsage(MB)", 44}}},
    {Group::ProcessSet,
     {{"PeakWorkingSetSize(MB)", 31}, {"WorkingSetSize(MB)", 32}, {"PrivateUsage(MB)", 33}}},
    {Group::MemoryLoad,
     {{"MemoryLoad(%)", 51},
      {"TotalPhys(MB)", 532},
      {"AvailPhys(MB)", 531},
      {"TotalPageFile(MB)", 544},
      {"AvailPageFile(MB)", 272},
      {"TotalVirtual(MB)", 552},
      {"AvailVirtual(MB)", 551}}},
    {Group::MemoryCommit,
     {{"CommitTotal(PageNumber)", 61001},
      {"CommitLimit(PageNumber)", 61002},
      {"CommitPeak(PageNumber)", 61003}}},
    {Group::MemorySys,
     {{"PhysicalTotal(MB/Page)", 71}, {"PhysicalAvailable(MB/Page)", 72}, {"SystemCache(MB)", 73}}},
    {Group::MemoryKernel,
     {{"KernelTotal(MB/Page)", 81},
      {"KernelPaged(MB)", 82},
      {"KernelNonpaged(MB)", 83},
      {"PageSize(KB)", 4}}},
    {Group::MemoryCount,
     {{"ProcessCount(Number)", 9001}, {"ThreadCount(Number)", 9002}, {"HandleCount(Number)", 9003}}},
};

// Everything the reader handed over.
class Collector : public zemapcs_report::TraceHandler {
 public:
  struct Unparsed {
    std::uint64_t line;
    std::string reason;
    std::string text;
  };

  // A record as kept: its texts are copies, the reader's views die with the call.
  struct KeptRecord {
    Group group;
    Mode mode;
    std::vector<std::string> texts;
    std::array<zemapcs_report::Number, zemapcs_report::kMaxValues> values;
  };

  void on_record(const Frame& /*frame*/, const Record& record) override {
    KeptRecord kept{record.group, record.mode, {}, {}};
    for (std::size_t i = 0; i < record.value_count; ++i) {
      kept.texts.emplace_back(record.value_text(i));
      kept.values[i] = record.value(i);
    }
    records.push_back(std::move(kept));
  }
  void on_header(const Frame& /*frame*/, const HeaderRecord& header) override {
    headers.push_back(header);
  }
  void on_probe(const Frame& /*frame*/, const ProbeLine& probe) override {
    probes.emplace_back(probe.kind, probe.figures);
  }
  void on_start(const Frame& /*frame*/, const StartLine& start) override {
    starts.emplace_back(std::string(start.utc_date), start.seconds_since_1601);
  }
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override {
    unparsed.push_back({line, std::string(reason), std::string(text)});
  }

  std::vector<KeptRecord> records;
  std::vector<HeaderRecord> headers;
  std::vector<std::pair<ProbeKind, std::array<std::uint64_t, 4>>> probes;
  std::vector<std::pair<std::string, std::uint64_t>> starts;
  std::vector<Unparsed> unparsed;
};

class ReportContractTest : public TrackerTest {
 protected:
  // Init, then one report of each kind: "Ref:" and "Abs:" in the first
  // state, "Rel:" and "Chn:" in the second. A load limit of 1 % makes the
  // probe write both warnings every time.
  void runTracker() {
    setState(fake_, 1);
    _UserLoadLimitEnv = "1";
    ZemalinkPCSTracker::Init(2, "Contract", "start", PCSMark_In, "init");
    ZemalinkPCSTracker::PCSTop_AbsGen(2, "Contract", "absolute", PCSMark_Neutral, "abs");
    setState(fake_, 2);
    ZemalinkPCSTracker::PCSTop_DeltaFromReference(2, "Contract", "relative", PCSMark_Out, "rel");
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(2, "Contract", "change", PCSMark_In, "chn");
  }

  // Both channels' writes, in order, as one output would hold them.
  std::string trace() const {
    std::string text;
    for (const CapturedWrite& write : capture_.writes()) {
      text += write.text;
      if (write.endsLine) {
        text += '\n';
      }
    }
    return text;
  }

  Collector read(const std::string& text) {
    Collector collector;
    zemapcs_report::TraceReader reader(collector);
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', begin)) {
      reader.feed_line(std::string_view(text).substr(begin, end - begin));
      begin = end + 1;
    }
    EXPECT_EQ(begin, text.size()) << "the trace ends inside a line";
    reader.finish();
    stats_ = reader.stats();
    return collector;
  }

  zemapcs_report::ReaderStats stats_;
};

TEST_F(ReportContractTest, EveryLineIsReadAndEveryFigureStandsInItsColumn) {
  runTracker();
  const std::string text = trace();
  const Collector got = read(text);

  for (const Collector::Unparsed& line : got.unparsed) {
    ADD_FAILURE() << "line " << line.line << " unparsed (" << line.reason << "): " << line.text;
  }
  EXPECT_EQ(stats_.unparsed_lines, 0u);
  EXPECT_EQ(stats_.foreign_lines, 0u) << text;
  ASSERT_EQ(got.starts.size(), 1u);
  EXPECT_EQ(got.starts[0], std::make_pair(std::string(kStartText), kStartSeconds));
  EXPECT_EQ(got.headers.size(), 37u);
  ASSERT_EQ(got.records.size(), 4u * 9u);

  for (const Collector::KeptRecord& record : got.records) {
    const std::vector<ExpectedColumn>& expected = kLayout.at(record.group);
    const bool absolute = record.mode == Mode::Abs || record.mode == Mode::Ref;
    SCOPED_TRACE(std::string(zemapcs_report::group_name(record.group)) + " " +
                 std::string(zemapcs_report::mode_name(record.mode)));
    ASSERT_EQ(record.texts.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
      const std::string& value = record.texts[c];
      EXPECT_EQ(zemapcs_report::value_title(record.group, Mode::Abs, c), expected[c].title);
      if (record.group == Group::Time && c == 0) {
        EXPECT_EQ(value, kStartText);
        continue;
      }
      const bool pageSize = record.group == Group::MemoryKernel && c == 3;
      const std::uint64_t figure = !absolute && pageSize ? 0 : expected[c].figure;
      EXPECT_EQ(value, std::to_string(figure)) << "column " << c + 1 << " " << expected[c].title;
      EXPECT_EQ(record.values[c].change(), static_cast<std::int64_t>(figure));
    }
  }
}

// The columns the report reads by name hold the figures they are named for.
TEST_F(ReportContractTest, NamedColumnsHoldTheirFigures) {
  runTracker();
  const Collector got = read(trace());
  ASSERT_EQ(got.records.size(), 4u * 9u);
  std::map<Group, const Collector::KeptRecord*> absolute;
  for (const Collector::KeptRecord& record : got.records) {
    if (record.mode == Mode::Abs) {
      absolute[record.group] = &record;
    }
  }
  ASSERT_EQ(absolute.size(), 9u);
  const std::pair<Group, std::pair<std::size_t, std::uint64_t>> kNamed[] = {
      {Group::Time, {column::kKernelTime, 12}},
      {Group::Time, {column::kUserTime, 13}},
      {Group::Time, {column::kElapsedTime, 95}},
      {Group::ProcessPage, {column::kPageFaults, 4321}},
      {Group::ProcessSet, {column::kPeakWorkingSet, 31}},
      {Group::ProcessSet, {column::kWorkingSet, 32}},
      {Group::ProcessSet, {column::kPrivateUsage, 33}},
      {Group::MemoryLoad, {column::kMemoryLoad, 51}},
      {Group::MemoryCommit, {column::kCommitTotal, 61001}},
  };
  for (const auto& [group, named] : kNamed) {
    EXPECT_EQ(absolute.at(group)->values[named.first].absolute(), named.second)
        << zemapcs_report::group_name(group) << " column " << named.first + 1;
  }
}

// The probe's lines: every figure where the reader looks for it.
TEST_F(ReportContractTest, ProbeFiguresAreReadBack) {
  runTracker();
  const Collector got = read(trace());
  using Figures = std::array<std::uint64_t, 4>;
  // First state: working set 32 MB, load 51 %, physical used 532 - 531 MB,
  // paged used 544 - 272 MB (page load 50 %). The second doubles them.
  const std::vector<std::pair<ProbeKind, Figures>> first = {
      {ProbeKind::Times, {95, 12, 13, 0}},
      {ProbeKind::Memory, {51, 32, 1, 272}},
      {ProbeKind::MemoryWarning, {32, 51, 0, 0}},
      {ProbeKind::PageWarning, {272, 50, 0, 0}},
  };
  const std::vector<std::pair<ProbeKind, Figures>> second = {
      {ProbeKind::Times, {190, 24, 26, 0}},
      {ProbeKind::Memory, {102, 64, 2, 544}},
      {ProbeKind::MemoryWarning, {64, 102, 0, 0}},
      {ProbeKind::PageWarning, {544, 50, 0, 0}},
  };
  std::vector<std::pair<ProbeKind, Figures>> expected;
  for (const auto* state : {&first, &first, &second, &second}) {
    expected.insert(expected.end(), state->begin(), state->end());
  }
  EXPECT_EQ(got.probes, expected);
}

}  // namespace
}  // namespace zema::testing
