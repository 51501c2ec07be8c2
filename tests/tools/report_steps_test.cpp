// The step tree on small traces whose costs are worked out by hand: nested,
// repeated, crossed and unmatched steps, the cost between steps, durations
// from stamps with fractions and from the elapsed figures, and the clock
// stamps themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/clock_stamp.h"
#include "read/line_parser.h"
#include "model/step_tree.h"
#include "model/trace_summary.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

// One report of three records (Time, ProcessPage, ProcessSet), as the
// library writes it; `stamp` may be empty.
struct Report {
  std::string stamp;
  std::string mode;  // "Chn:", "Ref:", "Abs:"
  std::string mark;  // "=>", "<=", "|"
  std::string name;  // "Class:Function"
  std::int64_t kernel, user, elapsed, faults, ws, priv;
};

std::vector<std::string> lines_of(const Report& r) {
  const std::string lead = (r.stamp.empty() ? std::string() : r.stamp + ",") + "ZEMAPCSDETAILED:";
  const std::string ref = r.mode == "Abs:" ? "0" : "1";
  const std::string fields = "," + r.mode + "," + ref + "," + r.mark + "," + r.name + ",info,";
  auto n = [](std::int64_t v) { return std::to_string(v); };
  return {lead + ":Time" + fields + "," + n(r.kernel) + "," + n(r.user) + "," + n(r.elapsed),
          lead + ":ProcessPage:" + fields + n(r.faults) + ",0,0",
          lead + ":ProcessSet:" + fields + "0," + n(r.ws) + "," + n(r.priv)};
}

void feed_line(TraceSummary& s, const std::string& line, std::uint64_t number) {
  ParsedLine parsed;
  ParseResult result = parse_library_line(line, parsed);
  ASSERT_EQ(result.status, ParseStatus::Ok) << line << ": " << result.reason;
  ASSERT_EQ(parsed.kind, LineKind::Record) << line;
  s.add_record(Frame{number, parsed.stamp, parsed.channel, parsed.stamp_time}, parsed.record);
}

void feed(TraceSummary& s, const std::vector<Report>& reports) {
  std::uint64_t number = 0;
  for (const Report& r : reports) {
    for (const std::string& line : lines_of(r)) feed_line(s, line, ++number);
  }
}

// The tree as rows "depth name count", depth-first, heaviest first.
std::vector<const StepNode*> rows(const StepTree& tree) {
  std::vector<const StepNode*> out;
  tree.visit([&](const StepNode& n) { out.push_back(&n); });
  return out;
}

std::string name_of(const StepTree& tree, const StepNode& n) {
  if (n.between) return "(between)";
  const StepTree::Name& name = tree.names()[n.name];
  return name.class_name + ":" + name.function_name;
}

// Ref at 10:00:00 (working set 40 MB, private 30 MB, 100 faults, elapsed
// 10 s), then Outer holding Inner1, Inner2 and Inner1 again, then a point.
const std::vector<Report> kNested = {
    {"10:00:00.000000", "Ref:", "|", "H:main", 0, 0, 10, 100, 40, 30},
    {"10:00:01.000000", "Chn:", "=>", "H:Outer", 0, 0, 1, 10, 5, 5},     // 45 35 110 cpu 0
    {"10:00:01.100000", "Chn:", "=>", "H:Inner1", 0, 1, 0, 5, 20, 20},   // 65 55 115 cpu 1
    {"10:00:01.350000", "Chn:", "<=", "H:Inner1", 1, 0, 0, 20, 10, 8},   // 75 63 135 cpu 2
    {"10:00:01.400000", "Chn:", "=>", "H:Inner2", 0, 0, 0, 0, 1, 1},     // 76 64 135
    {"10:00:01.500000", "Chn:", "<=", "H:Inner2", 0, 0, 0, 3, -6, 2},    // 70 66 138
    {"10:00:01.600000", "Chn:", "=>", "H:Inner1", 0, 0, 0, 0, 0, 0},     // 70 66 138
    {"10:00:01.700000", "Chn:", "<=", "H:Inner1", 0, 1, 0, 2, 4, 4},     // 74 70 140 cpu 3
    {"10:00:02.000000", "Chn:", "<=", "H:Outer", 1, 0, 1, 1, 2, 1},      // 76 71 141 cpu 4
    {"10:00:02.500000", "Chn:", "|", "H:main", 0, 0, 0, 0, 1, 0},        // 77 71 141
};

TEST(StepTree, NestedAndRepeatedStepsWithInclusiveAndSelfCosts) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, kNested);
  s.finish();
  const StepTree& tree = s.step_tree();
  auto r = rows(tree);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(name_of(tree, *r[0]), "H:Outer");
  EXPECT_EQ(name_of(tree, *r[1]), "H:Inner1");  // 14 MB before Inner2's -6 MB
  EXPECT_EQ(name_of(tree, *r[2]), "H:Inner2");
  EXPECT_EQ(name_of(tree, *r[3]), "(between)");
  EXPECT_EQ(r[0]->depth, 0u);
  EXPECT_EQ(r[1]->depth, 1u);
  EXPECT_EQ(r[2]->depth, 1u);

  const StepNode& outer = *r[0];
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(outer.cost(Cost::WorkingSet).total, 31);
  EXPECT_EQ(outer.cost(Cost::WorkingSet).self_total, 23);   // 31 - (10 - 6 + 4)
  EXPECT_EQ(outer.cost(Cost::PrivateUsage).total, 36);
  EXPECT_EQ(outer.cost(Cost::PrivateUsage).self_total, 22); // 36 - (8 + 2 + 4)
  EXPECT_EQ(outer.cost(Cost::PageFaults).total, 31);
  EXPECT_EQ(outer.cost(Cost::PageFaults).self_total, 6);
  EXPECT_EQ(outer.cost(Cost::CpuSeconds).total, 4);
  EXPECT_EQ(outer.cost(Cost::CpuSeconds).self_total, 2);
  EXPECT_EQ(outer.duration.micros.total, 1000000);
  EXPECT_EQ(outer.duration.micros.self_total, 550000);
  EXPECT_FALSE(outer.duration.whole_seconds);

  const StepNode& inner1 = *r[1];
  EXPECT_EQ(inner1.count, 2u);
  EXPECT_EQ(inner1.cost(Cost::WorkingSet).total, 14);
  EXPECT_EQ(inner1.cost(Cost::WorkingSet).largest, 10);
  EXPECT_EQ(inner1.cost(Cost::WorkingSet).self_total, 14);
  EXPECT_EQ(inner1.cost(Cost::PageFaults).total, 22);
  EXPECT_EQ(inner1.cost(Cost::CpuSeconds).total, 2);
  EXPECT_EQ(inner1.duration.micros.total, 350000);
  EXPECT_EQ(inner1.duration.micros.largest, 250000);

  EXPECT_EQ(r[2]->cost(Cost::WorkingSet).total, -6);
  EXPECT_EQ(r[2]->cost(Cost::PrivateUsage).total, 2);

  // Before Outer (5 MB, 1 s) and after it (1 MB, 0.5 s).
  const StepNode& between = *r[3];
  EXPECT_EQ(between.count, 2u);
  EXPECT_EQ(between.cost(Cost::WorkingSet).total, 6);
  EXPECT_EQ(between.cost(Cost::WorkingSet).largest, 5);
  EXPECT_EQ(between.duration.micros.total, 1500000);

  EXPECT_EQ(tree.matched(), 4u);
  EXPECT_EQ(tree.crossed(), 0u);
  EXPECT_EQ(tree.neutral_points(), 2u);
  EXPECT_TRUE(tree.unmatched().empty());
}

TEST(StepTree, CrossedStepsAreMatchedByNameMostRecentFirstAndFlagged) {
  TraceSummary s;
  s.begin_source("t");
  // P holds A and B from two threads: A opens, B opens, A closes, B closes.
  // Then C opens twice (two threads, same name) and closes twice.
  feed(s, {
              {"", "Ref:", "|", "T:main", 0, 0, 0, 0, 10, 10},
              {"", "Chn:", "=>", "T:P", 0, 0, 0, 0, 1, 0},  // 11
              {"", "Chn:", "=>", "T:A", 0, 0, 0, 0, 2, 0},  // 13
              {"", "Chn:", "=>", "T:B", 0, 0, 0, 0, 4, 0},  // 17
              {"", "Chn:", "<=", "T:A", 0, 0, 0, 0, 8, 0},  // 25: A = 12, crosses B
              {"", "Chn:", "<=", "T:B", 0, 0, 0, 0, 16, 0}, // 41: B = 24
              {"", "Chn:", "<=", "T:P", 0, 0, 0, 0, 32, 0}, // 73: P = 62
              {"", "Chn:", "=>", "T:C", 0, 0, 0, 0, 1, 0},  // 74
              {"", "Chn:", "=>", "T:C", 0, 0, 0, 0, 2, 0},  // 76
              {"", "Chn:", "<=", "T:C", 0, 0, 0, 0, 3, 0},  // 79: the second C = 3
              {"", "Chn:", "<=", "T:C", 0, 0, 0, 0, 5, 0},  // 84: the first C = 10
          });
  s.finish();
  const StepTree& tree = s.step_tree();
  auto r = rows(tree);
  std::vector<std::string> names;
  for (const StepNode* n : r) names.push_back(std::string(n->depth, ' ') + name_of(tree, *n));
  EXPECT_EQ(names, (std::vector<std::string>{"T:P", " T:B", " T:A", "T:C", " T:C", "(between)"}));

  EXPECT_EQ(r[0]->cost(Cost::WorkingSet).total, 62);
  EXPECT_EQ(r[0]->crossed, 0u);
  EXPECT_EQ(r[1]->cost(Cost::WorkingSet).total, 24);  // B
  EXPECT_EQ(r[1]->crossed, 1u);
  EXPECT_EQ(r[2]->cost(Cost::WorkingSet).total, 12);  // A
  EXPECT_EQ(r[2]->crossed, 1u);
  // The two overlap, so P's own cost is what is left after both.
  EXPECT_EQ(r[0]->cost(Cost::WorkingSet).self_total, 62 - 24 - 12);
  // Same-name steps nest: the inner C closes first.
  EXPECT_EQ(r[3]->cost(Cost::WorkingSet).total, 10);
  EXPECT_EQ(r[3]->cost(Cost::WorkingSet).self_total, 7);
  EXPECT_EQ(r[4]->cost(Cost::WorkingSet).total, 3);
  EXPECT_EQ(r[4]->crossed, 0u);
  EXPECT_EQ(tree.crossed(), 2u);
}

TEST(StepTree, ACrossedStepWithChildrenIsOneRowAboveThem) {
  TraceSummary s;
  s.begin_source("t");
  // B opens inside A and holds C; A closes before B (another thread's A).
  feed(s, {
              {"", "Ref:", "|", "X:main", 0, 0, 0, 0, 10, 10},
              {"", "Chn:", "=>", "X:A", 0, 0, 0, 0, 1, 0},  // 11
              {"", "Chn:", "=>", "X:B", 0, 0, 0, 0, 2, 0},  // 13
              {"", "Chn:", "=>", "X:C", 0, 0, 0, 0, 4, 0},  // 17
              {"", "Chn:", "<=", "X:C", 0, 0, 0, 0, 8, 0},  // 25: C = 8
              {"", "Chn:", "<=", "X:A", 0, 0, 0, 0, 1, 0},  // 26: A = 15, crosses B
              {"", "Chn:", "<=", "X:B", 0, 0, 0, 0, 2, 0},  // 28: B = 15
          });
  s.finish();
  const StepTree& tree = s.step_tree();
  std::vector<std::string> names;
  for (const StepNode* n : rows(tree)) {
    names.push_back(std::string(n->depth, ' ') + name_of(tree, *n) + " " +
                    std::to_string(n->count));
  }
  // B's row is the one that holds C, and it counts B: no row of B without
  // its step, and no second row of B elsewhere.
  EXPECT_EQ(names, (std::vector<std::string>{"X:A 1", " X:B 1", "  X:C 1", "(between) 1"}));
  EXPECT_EQ(tree.crossed(), 2u);
}

TEST(StepTree, UnmatchedMarksAreListedAndTheirChildrenKept) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, {
              {"", "Ref:", "|", "U:main", 0, 0, 0, 0, 10, 10},
              {"", "Chn:", "<=", "U:Lost", 0, 0, 0, 0, 1, 0},  // no In
              {"", "Chn:", "=>", "U:Open", 0, 0, 0, 0, 1, 0},  // never closed
              {"", "Chn:", "=>", "U:Kid", 0, 0, 0, 0, 1, 0},
              {"", "Chn:", "<=", "U:Kid", 0, 0, 0, 0, 6, 0},
          });
  s.begin_source("second input");  // Open stays unmatched: inputs do not share steps
  feed(s, {{"", "Chn:", "<=", "U:Open", 0, 0, 0, 0, 1, 0}});
  s.finish();
  const StepTree& tree = s.step_tree();
  EXPECT_EQ(tree.unmatched_out(), 2u);
  EXPECT_EQ(tree.unmatched_in(), 1u);
  ASSERT_EQ(tree.unmatched().size(), 3u);
  std::vector<std::string> listed;
  for (const MarkEntry& e : tree.unmatched()) {
    listed.push_back(e.mark_text + " " + tree.names()[e.name].function_name + " line " +
                     std::to_string(e.line) + " of " + std::to_string(e.source));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"<= Lost line 4 of 0", "=> Open line 7 of 0",
                                              "<= Open line 1 of 1"}));
  // Kid stays below Open, which never closed and so counts nothing itself.
  auto r = rows(tree);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(name_of(tree, *r[0]), "(between)");
  EXPECT_EQ(name_of(tree, *r[1]), "U:Open");
  EXPECT_EQ(r[1]->count, 0u);
  EXPECT_EQ(r[1]->cost(Cost::WorkingSet).count, 0u);
  EXPECT_EQ(name_of(tree, *r[2]), "U:Kid");
  EXPECT_EQ(r[2]->depth, 1u);
  EXPECT_EQ(r[2]->count, 1u);
  EXPECT_EQ(r[2]->cost(Cost::WorkingSet).total, 6);
}

TEST(StepTree, ChainWithoutReferenceKeepsDifferencesAndMixedFootingsAreUnknown) {
  TraceSummary s;
  s.begin_source("t");
  feed(s, {
              {"", "Chn:", "=>", "N:S", 0, 0, 0, 0, 3, 1},
              {"", "Chn:", "<=", "N:S", 0, 0, 0, 0, 7, 2},
              // In on an absolute figure, Out on the chain of unknown origin.
              {"", "Abs:", "=>", "N:M", 0, 0, 0, 0, 500, 500},
              {"", "Chn:", "<=", "N:M", 0, 0, 0, 0, 1, 1},
          });
  s.finish();
  auto r = rows(s.step_tree());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(name_of(s.step_tree(), *r[0]), "N:S");
  EXPECT_EQ(r[0]->cost(Cost::WorkingSet).total, 7);
  EXPECT_EQ(r[0]->cost(Cost::PrivateUsage).total, 2);
  EXPECT_EQ(r[1]->cost(Cost::WorkingSet).count, 0u);
}

struct DurationCase {
  const char* in_stamp;
  const char* out_stamp;
  std::int64_t in_elapsed;   // "Abs:" elapsed figures, whole seconds
  std::int64_t out_elapsed;
  std::int64_t micros;
  bool whole_seconds;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const DurationCase& c, std::ostream* out) {
  *out << '"' << c.in_stamp << "\" to \"" << c.out_stamp << '"';
}

// "09:41:07.250," as a test's name: "094107_250_comma"; "no_stamp" for none.
std::string stamp_name(std::string_view stamp) {
  std::string digits;
  for (char c : stamp) {
    if (c != ':') digits += c;
  }
  return digits.empty() ? "no_stamp" : zemapcs_report_test::readable_name(digits);
}

class StepDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(StepDuration, FromFractionalStampsElseFromElapsedFigures) {
  const DurationCase& c = GetParam();
  TraceSummary s;
  s.begin_source("t");
  feed(s, {{c.in_stamp, "Abs:", "=>", "D:f", 0, 0, c.in_elapsed, 0, 1, 1},
           {c.out_stamp, "Abs:", "<=", "D:f", 0, 0, c.out_elapsed, 0, 1, 1}});
  s.finish();
  auto r = rows(s.step_tree());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]->duration.micros.count, 1u);
  EXPECT_EQ(r[0]->duration.micros.total, c.micros);
  EXPECT_EQ(r[0]->duration.whole_seconds, c.whole_seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepDuration,
    ::testing::Values(DurationCase{"09:00:00.100000", "09:00:00.350123", 5, 5, 250123, false},
                      DurationCase{"09:00:00.100", "09:00:01.350", 5, 6, 1250000, false},
                      // Past midnight.
                      DurationCase{"23:59:59.900000", "00:00:00.150000", 5, 6, 250000, false},
                      // Whole-second stamps: the elapsed figures, marked so.
                      DurationCase{"09:00:00", "09:00:03", 5, 7, 2000000, true},
                      DurationCase{"", "", 5, 6, 1000000, true},
                      // One stamp without a fraction: the elapsed figures.
                      DurationCase{"09:00:00.100", "09:00:01", 5, 5, 0, true}),
    [](const auto& info) {
      return stamp_name(info.param.in_stamp) + "_to_" + stamp_name(info.param.out_stamp);
    });

struct StampCase {
  const char* text;
  std::size_t length;  // of the stamp at its start, "," included
  std::int64_t micros_of_day;
  int digits;
};

void PrintTo(const StampCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Stamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamps, ReadInEachPrecision) {
  const StampCase& c = GetParam();
  std::string text = std::string(c.text) + "ZEMAPCS:";
  EXPECT_EQ(stamp_length_at(text), c.length);
  EXPECT_EQ(stamp_length_before(text, 0, c.length), c.length);
  if (c.length == 0) return;
  auto time = parse_stamp(std::string_view(c.text, c.length - 1));
  ASSERT_TRUE(time);
  EXPECT_EQ(time->micros_of_day, c.micros_of_day);
  EXPECT_EQ(time->fraction_digits, c.digits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stamps,
    ::testing::Values(StampCase{"09:41:07,", 9, (9 * 3600 + 41 * 60 + 7) * 1000000LL, 0},
                      StampCase{"09:41:07.250,", 13, (9 * 3600 + 41 * 60 + 7) * 1000000LL + 250000, 3},
                      StampCase{"23:59:59.999999,", 16, 86399999999LL, 6},
                      StampCase{"09:41:07.25,", 0, 0, 0},      // two digits: no stamp
                      StampCase{"09:41:07.1234567,", 0, 0, 0},
                      StampCase{"09:41:07.250", 0, 0, 0},      // no comma
                      StampCase{"9:41:07,", 0, 0, 0},
                      StampCase{"09-41-07,", 0, 0, 0}),
    [](const auto& info) { return stamp_name(info.param.text); });

TEST(Stamps, LinesWithEachStampParse) {
  for (const char* stamp : {"", "09:41:07,", "09:41:07.250,", "09:41:07.250123,"}) {
    ParsedLine parsed;
    std::string line = std::string(stamp) + "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3";
    ASSERT_EQ(parse_library_line(line, parsed).status, ParseStatus::Ok) << line;
    EXPECT_EQ(std::string(parsed.stamp), std::string(stamp).substr(0, std::max<std::size_t>(1, std::string(stamp).size()) - 1));
    EXPECT_TRUE(starts_like_library_line(line));
  }
}

}  // namespace
}  // namespace zemapcs_report
