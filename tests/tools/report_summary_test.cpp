// Gathering the summary: step costs, peaks, the span of the stamps, and the
// bounds that keep memory flat on long traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read/line_parser.h"
#include "model/series.h"
#include "model/step_tree.h"
#include "model/trace_summary.h"

namespace zemapcs_report {
namespace {

// Feeds one library line to the summary as the reader would.
void feed(TraceSummary& summary, const std::string& line, std::uint64_t number = 1) {
  ParsedLine parsed;
  ParseResult result = parse_library_line(line, parsed);
  // A failed ASSERT returns from this helper only; the calling test goes on without the line.
  ASSERT_EQ(result.status, ParseStatus::Ok) << line << ": " << result.reason;
  Frame frame{number, parsed.stamp, parsed.channel, parsed.stamp_time};
  switch (parsed.kind) {
    case LineKind::Record: summary.add_record(frame, parsed.record); break;
    case LineKind::Header: summary.add_header(frame, parsed.header); break;
    case LineKind::Probe: summary.add_probe(frame, parsed.probe); break;
    case LineKind::Start: summary.add_start(frame, parsed.start); break;
    case LineKind::Thread: summary.add_thread(frame, parsed.thread); break;
  }
}

// 18446744073709551615 is 2^64 - 1, which is -1 wrapped into an unsigned field. Two fields of the
// closing line hold it, hence two wrapped changes. The lines carry no clock stamp, so the duration
// comes from the elapsed seconds in the last field: -1 s, or -1000000 microseconds, marked as
// whole seconds.
TEST(StepNames, WrappedTimeChangesReadAsNegative) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, "ZEMAPCSDETAILED::Time,Chn:,1,=>,A:f,x,,0,0,0");
  feed(s, "ZEMAPCSDETAILED::Time,Chn:,1,<=,A:f,x,,18446744073709551615,0,18446744073709551615");
  EXPECT_EQ(s.wrapped_changes(), 2u);
  s.finish();
  std::vector<const StepNode*> nodes;
  s.step_tree().visit([&](const StepNode& n) { nodes.push_back(&n); });
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->cost(Cost::CpuSeconds).total, -1);
  EXPECT_EQ(nodes[0]->duration.micros.total, -1000000);
  EXPECT_TRUE(nodes[0]->duration.whole_seconds);
}

// Five names more than the limit are fed. The table stops at kMaxNames + 1 entries: the last one,
// at index kMaxNames, is shared by all names past the limit, so its point count is 5.
TEST(StepNames, DistinctNamesAreBounded) {
  TraceSummary s;
  s.begin_source("t");
  for (std::size_t i = 0; i < StepTree::kMaxNames + 5; ++i) {
    feed(s, "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,K" + std::to_string(i) + ":f,x,0,1,1");
  }
  s.finish();
  const StepTree& tree = s.step_tree();
  ASSERT_EQ(tree.names().size(), StepTree::kMaxNames + 1);
  EXPECT_TRUE(tree.names_overflowed());
  EXPECT_EQ(tree.names().back().class_name, "(other steps)");
  ASSERT_FALSE(tree.points_by_name().empty());
  EXPECT_EQ(tree.points_by_name().back().first, StepTree::kMaxNames);
  EXPECT_EQ(tree.points_by_name().back().second, 5u);
}

// In `accented` the single "x" puts the first byte of each two-byte sequence at an odd offset. A
// cut after an even number of bytes would therefore keep a lead byte and lose its continuation.
TEST(StepNames, LongNamesAreKeptCutAndStayDistinct) {
  const std::size_t bound = TraceSummary::kMaxStepNameBytes;
  // 'e' with acute accent: two bytes, so a cut can fall inside it.
  std::string accented = "x";  // so the bound falls inside a sequence
  while (accented.size() < bound + 10) accented += "\xc3\xa9";
  std::string long_a(30000, 'a');  // class:function stays within a field's bound
  std::string long_b = long_a;
  long_b.back() = 'b';  // differs only far past the bound

  TraceSummary s;
  s.begin_source("t");
  // Each name serves as both class and function, and its step is closed before the next opens, so
  // the steps do not nest. long_a comes twice and must find its first entry again, although long_b
  // agrees with it over the whole part that is kept.
  for (const std::string* name : {&long_a, &long_b, &long_a, &accented}) {
    feed(s, "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,=>," + *name + ":" + *name + ",x,0,1,1");
    feed(s, "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,<=," + *name + ":" + *name + ",x,0,1,1");
  }
  feed(s, "ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,Short:f,x,0,1,1");
  s.finish();
  const StepTree& tree = s.step_tree();
  // long_a, long_b, the accented name and Short; the second long_a adds none.
  ASSERT_EQ(tree.names().size(), 4u);
  std::size_t cut = 0;
  for (const StepTree::Name& n : tree.names()) {
    for (const std::string* name : {&n.class_name, &n.function_name}) {
      EXPECT_LE(name->size(), bound + 3);
      // The size test comes first because size() - 3 would wrap around for a name as short as "f".
      // It also keeps the index size() - 4 below, the last byte before the dots, in range.
      if (name->size() > 3 && name->compare(name->size() - 3, 3, "...") == 0) {
        ++cut;
        // Whole UTF-8 sequences only: no lead byte without its continuation.
        EXPECT_NE((*name)[name->size() - 4], '\xc3');
      }
    }
  }
  EXPECT_EQ(tree.names().back().class_name, "Short");
  EXPECT_EQ(tree.names().back().function_name, "f");
  // Three long names, each cut in both its class and its function.
  EXPECT_EQ(cut, 6u);
  std::vector<std::uint64_t> counts;
  tree.visit([&](const StepNode& n) {
    if (!n.between) counts.push_back(n.count);
  });
  // Sorted so that the check does not depend on the order of the visit. Short was reported as a
  // point, not a step, so it has no count here.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 1, 2}));  // long_a, seen twice
}

TEST(SummaryFacts, WarningTextsAreBounded) {
  TraceSummary s;
  s.begin_source("t");
  std::string info(100000, 'i');
  feed(s, "ZEMAPCS::Memory:,|,A:f," + info +
              ",Overload resources detection !!:  Process Working set=1210 MBytes,  "
              "System Physical Memory load = 93 %");
  ASSERT_EQ(s.kept_warnings().size(), 1u);
  // The same limit as for step names, with three bytes more for the "..." of a cut.
  EXPECT_LE(s.kept_warnings()[0].information.size(), TraceSummary::kMaxStepNameBytes + 3);
}

TEST(SummaryFacts, PeaksStartAndSpan) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, "23:59:50,ZEMAPCSDETAILED::Time,Abs:,0,|,A:f,x,2024-03-05 08:12:40,1,2,100", 1);
  feed(s, "23:59:58,ZEMAPCSDETAILED::ProcessSet:,Ref:,4,|,A:f,x,50,40,30", 2);
  feed(s, "23:59:57,ZEMAPCS::Memory:,|,A:f,i, Load=41%, Process=45 MBytes, Physical=1 MBytes, Paged=2 MBytes", 3);
  feed(s, "00:00:10,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,50,42,31", 4);
  feed(s, "00:00:12,ZEMAPCSDETAILED::Time,Abs:,0,|,A:f,x,2024-03-05 08:12:40,1,2,122", 5);
  EXPECT_EQ(s.process_start_utc(), "2024-03-05 08:12:40");
  EXPECT_FALSE(s.has_start_seconds());
  EXPECT_EQ(s.first_stamp(), "23:59:50");
  EXPECT_EQ(s.last_stamp(), "00:00:12");
  // 8 s, a clock set back by 1 s (counted as nothing), then across midnight.
  EXPECT_EQ(s.stamp_span_seconds(), 8u + 13u + 2u);
  EXPECT_EQ(s.first_elapsed(), 100u);
  EXPECT_EQ(s.last_elapsed(), 122u);
  EXPECT_EQ(s.working_set().value, 45u);  // from the probe line
  EXPECT_EQ(s.working_set().line, 3u);
  EXPECT_EQ(s.private_usage().value, 31u);
  EXPECT_EQ(s.peak_working_set().line, 2u);  // the first of two equal peaks
  ASSERT_EQ(s.working_set_series().points().size(), 2u);
  ASSERT_EQ(s.working_set_series().references().size(), 1u);
  EXPECT_EQ(s.working_set_series().references()[0].sample, 0u);
  EXPECT_EQ(s.working_set_series().references()[0].number, 4u);

  // The start line, when there is one, gives the start.
  feed(s, "ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:12:39, 13354700000 s", 6);
  // The start line is fed last, after the Time records gave 08:12:40, and still replaces their
  // value.
  EXPECT_EQ(s.process_start_utc(), "2024-03-05 08:12:39");
  EXPECT_EQ(s.start_seconds_since_1601(), 13354700000u);
}

// A host that reports only changes after Init's reference point: the
// highest figures are of the levels rebuilt from the changes (the levels the
// charts draw), each with the place of the record that reached it.
TEST(SummaryFacts, PeaksOfChangesAreOfTheRebuiltLevels) {
  TraceSummary s;
  s.begin_source("t");
  const std::string d = "ZEMAPCSDETAILED::";
  feed(s, "10:00:00.000000," + d + "ProcessSet:,Ref:,1,|,Host:main,init,3,3,0", 1);
  feed(s, "10:00:00.000000," + d + "MemoryCommit:,Ref:,1,|,Host:main,init,1000,5000,2000", 2);
  feed(s, "10:00:00.100000," + d + "ProcessSet:,Chn:,1,=>,Host:Load,x,40,40,50", 3);
  feed(s, "10:00:00.100001," + d + "MemoryCommit:,Chn:,1,=>,Host:Load,x,500,0,0", 4);
  feed(s, "10:00:00.250000," + d + "ProcessSet:,Chn:,1,|,Host:Tick,y,10,5,96", 5);
  feed(s, "10:00:00.500000," + d + "ProcessSet:,Rel:,1,<=,Host:Load,x,50,25,136", 6);
  s.finish();
  struct Expected {
    const char* name;
    const Peak& peak;
    std::uint64_t value, line;
    const char* stamp;
  };
  for (const Expected& e : {Expected{"private", s.private_usage(), 146, 5, "10:00:00.250000"},
                            Expected{"peak WS", s.peak_working_set(), 53, 5, "10:00:00.250000"},
                            Expected{"WS", s.working_set(), 48, 5, "10:00:00.250000"},
                            Expected{"commit", s.commit_pages(), 1500, 4, "10:00:00.100001"}}) {
    EXPECT_EQ(e.peak.value, e.value) << e.name;
    EXPECT_EQ(e.peak.line, e.line) << e.name;
    EXPECT_EQ(e.peak.stamp, e.stamp) << e.name;  // of the record itself
    EXPECT_EQ(e.peak.step, "Host:Load") << e.name;  // the report's own step, or the one open around it
  }
}

// A chain of changes with no reference point before it has no known level:
// it sets no highest figure.
TEST(SummaryFacts, ChangesWithoutAReferencePointSetNoPeak) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, "10:00:00,ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,Host:main,x,40,40,50", 1);
  s.finish();
  // Taken as levels, the changes would have set peaks of 50 and 40.
  EXPECT_FALSE(s.private_usage().seen);
  EXPECT_FALSE(s.peak_working_set().seen);
}

TEST(SummaryFacts, WarningsAreCountedAndKeptUpToTheLimit) {
  TraceSummary s;
  s.begin_source("t");
  const std::string memory =
      "ZEMAPCS::Memory:,|,A:f,i,Overload resources detection !!:  Process Working set=10 MBytes,  "
      "System Physical Memory load = 100 %";
  const std::string page =
      "ZEMAPCS::Memory:,|,A:f,i,Overload resources detection !!:  Used pages memory=10 MBytes,  "
      "Page Memory load = 100 %";
  for (std::size_t i = 0; i < TraceSummary::kMaxWarningsKept; ++i) feed(s, memory, i + 1);
  // Comes when the kept list is already full: it still counts as a page warning, but its text is
  // not kept.
  feed(s, page, 5000);
  EXPECT_EQ(s.memory_warnings(), TraceSummary::kMaxWarningsKept);
  EXPECT_EQ(s.page_warnings(), 1u);
  EXPECT_EQ(s.kept_warnings().size(), TraceSummary::kMaxWarningsKept);
  EXPECT_EQ(s.kept_warnings().front().text.substr(0, 33), "Overload resources detection !!: ");
}

TEST(SeriesTest, StaysBoundedAndKeepsExtremesAndReferences) {
  Series series;
  const std::uint64_t n = 1000003;
  for (std::uint64_t i = 0; i < n; ++i) {
    bool ref = i == 777777;
    // The spike stands where the sawtooth would give 0. The reference sample has the ordinary
    // value 777, so it must survive the reduction for being a reference, not for its height.
    std::uint64_t value = i == 500000 ? 99999999 : i % 1000;
    series.add(value, i + 1, ref, ref, 42);
  }
  EXPECT_EQ(series.samples(), n);
  EXPECT_TRUE(series.reduced());
  EXPECT_LE(series.points().size(), Series::kMaxPoints);
  EXPECT_LE(series.columns(), Series::kMaxColumns);
  // The lower bound keeps the reduction from discarding more detail than it needs to.
  EXPECT_GE(series.columns(), Series::kMaxColumns / 2);
  EXPECT_EQ(series.max_value(), 99999999u);
  std::uint64_t highest = 0;
  for (const auto& p : series.points()) {
    if (p.value > highest) highest = p.value;
    if (p.value == 99999999u) {
      EXPECT_EQ(p.line, 500001u);
    }
  }
  EXPECT_EQ(highest, 99999999u);
  EXPECT_EQ(series.points().front().value, 0u);
  ASSERT_EQ(series.references().size(), 1u);
  // 42 is passed with each sample, yet only the one flagged as a reference is listed.
  EXPECT_EQ(series.references()[0].number, 42u);
  EXPECT_EQ(series.references()[0].sample, 777777u);
  EXPECT_EQ(series.references()[0].line, 777778u);
}

TEST(SeriesTest, OnePointPerSampleWhileSmall) {
  Series series;
  for (std::uint64_t i = 0; i < 10; ++i) series.add(i * 3, 100 + i);
  ASSERT_EQ(series.points().size(), 10u);
  EXPECT_FALSE(series.reduced());
  EXPECT_EQ(series.points()[4].value, 12u);
  EXPECT_EQ(series.points()[4].line, 104u);
  EXPECT_EQ(series.points()[4].sample, 4u);
}

}  // namespace
}  // namespace zemapcs_report
