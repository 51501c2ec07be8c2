// The streaming reader: host output between library lines, lines that ran
// together on one physical line, records split by a line break in a caller
// text, cut records, line ends and very long lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include <ostream>

#include "read/block_reader.h"
#include "read/bounded_line.h"
#include "read/layout.h"
#include "read/trace_reader.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

// Keeps one short text per event: "R<line> <group> <mode> <info>",
// "P<line> <kind>", "S<line>", "H<line>", "U<line> <reason>".
class Recorder : public TraceHandler {
 public:
  std::vector<std::string> events;

  void on_record(const Frame& f, const Record& r) override {
    events.push_back("R" + std::to_string(f.line) + " " + std::string(group_name(r.group)) + " " +
                     std::string(mode_name(r.mode)) + " " + std::string(r.information) +
                     (f.stamp.empty() ? "" : " @" + std::string(f.stamp)));
  }
  void on_header(const Frame& f, const HeaderRecord&) override {
    events.push_back("H" + std::to_string(f.line));
  }
  void on_probe(const Frame& f, const ProbeLine& p) override {
    events.push_back("P" + std::to_string(f.line) + " " + std::to_string(static_cast<int>(p.kind)));
  }
  void on_start(const Frame& f, const StartLine&) override {
    events.push_back("S" + std::to_string(f.line));
  }
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view) override {
    events.push_back("U" + std::to_string(line) + " " + std::string(reason));
  }
};

struct ReaderCase {
  const char* name;
  const char* input;  // the whole trace, lines separated by "\n"
  std::vector<std::string> events;
  ReaderStats stats;  // physical, foreign, library, joined, unparsed
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

void expect_stats(const ReaderStats& got, const ReaderStats& want) {
  EXPECT_EQ(got.physical_lines, want.physical_lines);
  EXPECT_EQ(got.foreign_lines, want.foreign_lines);
  EXPECT_EQ(got.library_lines, want.library_lines);
  EXPECT_EQ(got.joined_lines, want.joined_lines);
  EXPECT_EQ(got.unparsed_lines, want.unparsed_lines);
}

TEST_P(ReaderTest, ReadsStream) {
  const ReaderCase& c = GetParam();
  Recorder recorder;
  TraceReader reader(recorder);
  std::istringstream in(c.input);
  ASSERT_TRUE(reader.read(in));
  EXPECT_EQ(recorder.events, c.events);
  expect_stats(reader.stats(), c.stats);
}

const ReaderCase kReaderCases[] = {
    {"HostOutputAround",
     "host starts\n"
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,one,1,2,3\n"
     "host: ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,not at line start,1,2,3\n"
     "\n"
     "10:00:01,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,two,1,2,3\n",
     {"R2 ProcessSet Abs one", "R5 ProcessSet Abs two @10:00:01"},
     {5, 3, 2, 0, 0}},
    {"StampedLinesRunTogether",
     "09:41:13,ZEMAPCSDETAILED::Time,Chn:,1,|,A:f,x,,0,1,109:41:13,ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,A:f,x,150,8,7\n",
     {"R1 Time Chn x @09:41:13", "R1 ProcessSet Chn x @09:41:13"},
     {1, 0, 2, 0, 0}},
    {"UnstampedLinesRunTogether",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,y,4,5,6"
     "ZEMAPCS::Time:,|,A:f,z, Elapsed=5 s, Kernel=0 s,  TotalCores=0 s\n",
     {"R1 ProcessSet Abs x", "R1 ProcessSet Abs y", "P1 0"},
     {1, 0, 3, 0, 0}},
    {"ProbeLinesRunTogether",
     "12:00:00,ZEMAPCS::Time:,|,A:f,i, Elapsed=5 s, Kernel=0 s,  TotalCores=0 s"
     "12:00:00,ZEMAPCS::Memory:,|,A:f,i, Load=41%, Process=96 MBytes, Physical=6540 MBytes, Paged=9120 MBytes\n",
     {"P1 0", "P1 1"},
     {1, 0, 2, 0, 0}},
    {"BrokenPieceOfRunTogetherLine",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,y,4,5,6\n",
     {"U1 record cut short", "R1 ProcessSet Abs y"},
     {1, 0, 1, 0, 1}},
    {"PrefixInsideInformationStaysOneRecord",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,see ZEMAPCS: docs,1,2,3\n",
     {"R1 ProcessSet Abs see ZEMAPCS: docs"},
     {1, 0, 1, 0, 0}},
    {"LineBreakInInformation",
     "09:00:00,ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,A:f,page 3\n"
     "two columns,4,2,3\n"
     "host line\n",
     {"R1 ProcessSet Chn page 3\ntwo columns @09:00:00"},
     {3, 1, 1, 1, 0}},
    {"TwoLineBreaksInInformation",
     "ZEMAPCSDETAILED::Time,Chn:,1,|,A:f,a\nb\nc,,0,0,18446744073709551615\n",
     {"R1 Time Chn a\nb\nc"},
     {3, 0, 1, 2, 0}},
    {"LineBreakInProbeInformation",
     "ZEMAPCS::Time:,|,A:f,first\nsecond, Elapsed=5 s, Kernel=0 s,  TotalCores=0 s\n",
     {"P1 0"},
     {2, 0, 1, 1, 0}},
    {"CutRecordBeforeNextRecord",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2\n"
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,y,4,5,6\n",
     {"U1 record cut short", "R2 ProcessSet Abs y"},
     {2, 0, 1, 0, 1}},
    {"CutRecordThenHostLineThatDoesNotFit",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2\n"
     "host: done, 3 files, ok\n"
     "host: more\n",
     {"U1 record cut short"},
     {3, 1, 0, 0, 1}},
    {"CutRecordAtEnd",
     "ZEMAPCSDETAILED::MemoryLoad:,Abs:,0,|,A:f,x,41,16000",
     {"U1 record cut short"},
     {1, 0, 0, 0, 1}},
    {"BadLinesAreSkippedNotFatal",
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,zz,3\n"
     "ZEMAPCS:free text from another component\n"
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,ok,1,2,3\n",
     {"U1 value is not a number", "U2 not a record", "R3 ProcessSet Abs ok"},
     {3, 0, 1, 0, 2}},
    {"CarriageReturnLineEnds",
     "ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:40:02, 13354706402 s\r\n"
     "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,Information,Information,Information,Information,Information,Information,Information\r\n"
     "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3\r\n",
     {"S1", "H2", "R3 ProcessSet Abs x"},
     {3, 0, 3, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Traces, ReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(ReaderLimits, GivesUpJoiningAfterTheLimit) {
  Recorder recorder;
  TraceReader reader(recorder);
  reader.feed_line("ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,start");
  for (std::size_t i = 0; i < TraceReader::kMaxJoinedLines + 3; ++i) reader.feed_line("no commas here");
  reader.finish();
  ASSERT_EQ(recorder.events, std::vector<std::string>{"U1 record cut short"});
  // The lines after the limit are host output again.
  EXPECT_EQ(reader.stats().foreign_lines, 4u);
}

// A caller text beyond kMaxFieldBytes is cut while it streams in (on a
// whole UTF-8 sequence, "…" after it); the record is kept.
struct LongTextCase {
  const char* name;
  std::size_t bytes;    // of the information text
  const char* unit;     // what it is made of
  std::size_t kept;     // bytes kept of it, the marker not counted
  bool cut;
};

void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.name; }

class ReaderLongText : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(ReaderLongText, RecordIsKeptWithItsTextCut) {
  const LongTextCase& c = GetParam();
  std::string info;
  while (info.size() < c.bytes) info += c.unit;
  info.resize(c.bytes);
  const std::string trace = "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," + info + ",1,2,3\n" +
                            "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,after,1,2,3\n";
  Recorder recorder;
  TraceReader reader(recorder);
  std::istringstream in(trace);
  ASSERT_TRUE(reader.read(in));
  ASSERT_EQ(recorder.events.size(), 2u);
  const std::string expected = info.substr(0, c.kept) + (c.cut ? std::string(kCutMarker) : "");
  EXPECT_TRUE(recorder.events[0] == "R1 ProcessSet Abs " + expected) << recorder.events[0].size();
  EXPECT_EQ(recorder.events[1], "R2 ProcessSet Abs after");
  EXPECT_EQ(reader.stats().unparsed_lines, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReaderLongText,
    ::testing::Values(LongTextCase{"AtTheBound", kMaxFieldBytes, "x", kMaxFieldBytes, false},
                      LongTextCase{"PastTheBound", kMaxFieldBytes + 200, "x", kMaxFieldBytes, true},
                      LongTextCase{"AcrossReadBlocks", 3 * TraceReader::kReadBlockBytes + 5, "xy",
                                   kMaxFieldBytes, true},
                      // "é" is two bytes: the bound falls inside none of them.
                      LongTextCase{"TwoByteSequences", kMaxFieldBytes + 100, "\xC3\xA9", kMaxFieldBytes, true},
                      // "€" is three bytes: 65536 = 3 * 21845 + 1, so the last one kept is whole.
                      LongTextCase{"ThreeByteSequences", kMaxFieldBytes + 100, "\xE2\x82\xAC",
                                   kMaxFieldBytes - 1, true}),
    [](const ::testing::TestParamInfo<LongTextCase>& info) { return info.param.name; });

// The class and function are a step's name: never cut; beyond the bound the
// record is reported, with its line.
TEST(ReaderLimits, OverlongClassAndFunctionIsReportedWithItsLine) {
  const std::string name(kMaxFieldBytes + 10, 'K');
  const std::string trace = "host\nZEMAPCSDETAILED::ProcessSet:,Abs:,0,|," + name + ":f,x,1,2,3\n" +
                            "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,after,1,2,3\n";
  Recorder recorder;
  TraceReader reader(recorder);
  std::istringstream in(trace);
  ASSERT_TRUE(reader.read(in));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"U2 class and function field over 64 KiB",
                                                       "R3 ProcessSet Abs after"}));
}

// The same input cut into pieces of any size gives the same calls.
TEST(ReaderLimits, PiecesOfAnySizeGiveTheSameCalls) {
  std::string trace = "host line\r\n";
  for (int i = 0; i < 40; ++i) {
    trace += "10:00:0" + std::to_string(i % 10) + ",ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," +
             std::string(static_cast<std::size_t>(i) * 4000, 'i') + (i % 3 ? "" : "\nmore") + ",1,2,3";
    if (i % 4) trace += "\n";
  }
  trace += "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,cut";
  auto events_of = [&](std::size_t piece) {
    Recorder recorder;
    TraceReader reader(recorder);
    for (std::size_t at = 0; at < trace.size(); at += piece) reader.consume(std::string_view(trace).substr(at, piece));
    reader.end_input();
    recorder.events.push_back(std::to_string(reader.stats().physical_lines) + " " +
                              std::to_string(reader.stats().joined_lines) + " " +
                              std::to_string(reader.stats().glued_lines));
    return recorder.events;
  };
  const std::vector<std::string> whole = events_of(trace.size());
  ASSERT_GT(whole.size(), 30u);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kMaxFieldBytes + 1}) {
    EXPECT_EQ(events_of(piece), whole) << piece;
  }
}

// Records run together without line ends, with stamps of every precision,
// far past the longest line kept whole: every one is read, in order.
TEST(ReaderLimits, RecordsRunTogetherAreReadHoweverLongTheLine) {
  const char* stamps[] = {"09:41:07,", "09:41:07.250,", "09:41:07.250123,", ""};
  std::string trace = "host says hello\n";
  const std::size_t records = TraceReader::kMaxLineBytes / 40 * 3;  // about 3 MB
  for (std::size_t i = 0; i < records; ++i) {
    trace += stamps[i % 4];
    trace += "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," + std::to_string(i) + ",1,2,3";
  }
  trace += "\nZEMAPCS:not a record\n";
  ASSERT_GT(trace.size(), 2 * TraceReader::kMaxLineBytes);
  Recorder recorder;
  TraceReader reader(recorder);
  std::istringstream in(trace);
  ASSERT_TRUE(reader.read(in));
  ASSERT_EQ(recorder.events.size(), records + 1);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < records; ++i) {
    std::string stamp = stamps[i % 4];
    if (!stamp.empty()) stamp = " @" + stamp.substr(0, stamp.size() - 1);
    if (recorder.events[i] != "R2 ProcessSet Abs " + std::to_string(i) + stamp) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << recorder.events[0];
  EXPECT_EQ(recorder.events.back(), "U3 not a record");
  EXPECT_EQ(reader.stats().glued_lines, records - 1);
  EXPECT_EQ(reader.stats().physical_lines, 3u);
}

BlockReadOptions blocks_of(std::size_t block_bytes, unsigned threads) {
  BlockReadOptions options;
  options.threads = threads;
  options.block_bytes = block_bytes;
  return options;
}

// A trace written to a file and read by the sequential reader, to set
// reading the file in blocks against.
struct BlockReadCheck {
  explicit BlockReadCheck(const std::string& text) : trace(text), path((dir.path() / "trace.txt").string()) {
    zemapcs_report_test::write_file(path, trace);
    std::istringstream in(trace);
    EXPECT_TRUE(reader.read(in));
  }
  // The file read in blocks of `block` bytes on `threads` threads gives the
  // sequential reader's calls and counts.
  void expect_same_in_blocks(std::size_t block, unsigned threads) const {
    Recorder blocks;
    ReaderStats stats;
    ASSERT_TRUE(read_file_in_blocks(path, blocks, stats, blocks_of(block, threads)));
    EXPECT_EQ(blocks.events, sequential.events) << block << " bytes, " << threads << " threads";
    expect_stats(stats, reader.stats());
    EXPECT_EQ(stats.glued_lines, reader.stats().glued_lines);
    EXPECT_EQ(stats.bytes, trace.size());
  }

  std::string trace;
  zemapcs_report_test::TempDir dir;
  std::string path;
  Recorder sequential;
  TraceReader reader{sequential};
};

// Read in blocks on several threads, a file gives the calls of the
// sequential reader, line numbers included, wherever the blocks fall.
TEST(BlockReader, SameCallsAsTheSequentialReaderWhereverTheBlocksFall) {
  std::string trace = "host line\r\n";
  for (int i = 0; i < 300; ++i) {
    trace += "10:00:0" + std::to_string(i % 10) + ",ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," +
             std::string(static_cast<std::size_t>(i % 7) * 50, 'i') + (i % 3 ? "" : "\nmore") + ",1,2,3";
    if (i % 4) trace += "\n";
    if (i % 50 == 7) trace += "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,cut\nhost after a cut\n";
    if (i % 30 == 1) trace += "ZEMAPCS::Time:,|,A:f,i, Elapsed=5 s, Kernel=0 s,  TotalCores=0 s\n";
  }
  trace += "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,last,1,2,3";
  const BlockReadCheck check(trace);
  ASSERT_GT(check.sequential.events.size(), 250u);
  for (std::size_t block : {std::size_t{13}, std::size_t{97}, std::size_t{4096}, trace.size()}) {
    for (unsigned threads : {1u, 4u}) check.expect_same_in_blocks(block, threads);
  }
}

// Keeps "<line>:<note>" for every record and thread record, the note being
// the line of the record before it whose lead texts are the same.
class LeadNotes : public TraceHandler {
 public:
  std::vector<std::string> notes;
  void on_record(const Frame& f, const Record& r) override { note(f, r.same_lead_as_line); }
  void on_thread(const Frame& f, const ThreadRecord& t) override { note(f, t.same_lead_as_line); }

 private:
  void note(const Frame& f, std::uint64_t line) { notes.push_back(std::to_string(f.line) + ":" + std::to_string(line)); }
};

// The block reader notes on a record the line of the record (or thread
// record) before it in its block when their lead texts are equal, the
// basic channel's and header lines between them aside; never on the first
// record of a block, nor after records run together on one line (the line
// would not name one record). The stream reader notes nothing.
TEST(BlockReader, ARecordNotesTheLineOfTheOneBeforeOfTheSameLeadTexts) {
  const std::string lead = "ZEMAPCSDETAILED::";
  const std::string trace =
      lead + "Time,Abs:,0,|,A:f,a,2024-03-05 08:40:02,0,1,2\n" +              // 1
      lead + "ProcessSet:,Abs:,0,|,A:f,a,1,2,3\n" +                            // 2
      "ZEMAPCS::Time:,|,A:f,a, Elapsed=5 s, Kernel=0 s,  TotalCores=0 s\n" +  // 3
      lead + "MemoryLoad:,Abs:,0,|,A:f,a,41,16000,8000,20000,9000,100000,90000\n" +  // 4
      lead + "Thread:,Abs:,0,|,A:f,a,4141,4141,0,10,0,20,worker\n" +            // 5
      lead + "Time,Abs:,0,|,A:f,b,2024-03-05 08:40:02,0,1,2\n" +              // 6
      lead + "ProcessSet:,Abs:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
             "PeakWorkingSetSize(MB),WorkingSetSize(MB),PrivateUsage(MB)\n" +  // 7
      lead + "ProcessSet:,Abs:,0,|,A:f,b,1,2,3\n" +                            // 8
      lead + "ProcessSet:,Abs:,0,|,A:f,c,1,2,3" + lead + "MemoryLoad:,Abs:,0,|,A:f,c,41,1,2,3,4,5,6\n" +  // 9
      lead + "MemorySys:,Abs:,0,|,A:f,c,1,2,3\n" +                             // 10
      lead + "MemoryCount:,Abs:,0,|,A:f,c,1,2,3\n" +                           // 11
      lead + "MemoryCount:,Chn:,0,|,A:f,c,1,2,3\n" +                           // 12: mode
      lead + "MemoryCount:,Chn:,1,|,A:f,c,1,2,3\n" +                           // 13: reference
      lead + "MemoryCount:,Chn:,1,=>,A:f,c,1,2,3\n" +                          // 14: mark
      lead + "MemoryCount:,Chn:,1,=>,A:g,c,1,2,3\n" +                          // 15: function
      lead + "MemoryCount:,Chn:,1,=>,B:g,c,1,2,3\n" +                          // 16: class
      lead + "MemoryCount:,Chn:,1,=>,B:g,c,1,2,3\n";                           // 17
  const std::vector<std::string> in_one_block = {"1:0", "2:1", "4:2",  "5:4",  "6:0",  "8:6",  "9:0", "9:9",
                                                 "10:0", "11:10", "12:0", "13:0", "14:0", "15:0", "16:0", "17:16"};
  zemapcs_report_test::TempDir dir;
  const std::string path = (dir.path() / "trace.txt").string();
  zemapcs_report_test::write_file(path, trace);
  for (std::size_t block : {std::size_t{1} << 20, std::size_t{13}, std::size_t{97}, std::size_t{300}}) {
    for (unsigned threads : {1u, 3u}) {
      LeadNotes notes;
      ReaderStats stats;
      ASSERT_TRUE(read_file_in_blocks(path, notes, stats, blocks_of(block, threads)));
      ASSERT_EQ(notes.notes.size(), in_one_block.size()) << block;
      for (std::size_t i = 0; i < notes.notes.size(); ++i) {
        // Where the blocks fall between two records, the note is not known.
        const std::string line = in_one_block[i].substr(0, in_one_block[i].find(':'));
        if (block < trace.size() && notes.notes[i] == line + ":0") continue;
        EXPECT_EQ(notes.notes[i], in_one_block[i]) << block << " bytes, " << threads << " threads";
      }
    }
  }
  LeadNotes stream;
  std::istringstream in(trace);
  TraceReader reader(stream);
  ASSERT_TRUE(reader.read(in));
  for (const std::string& n : stream.notes) EXPECT_EQ(n.substr(n.find(':')), ":0");
}

// A block that falls inside a line far longer than itself holds no line
// start: it is found empty by reading its own bytes only, so a long line is
// read about once, not once for every block it spans (which, here, would
// read some 64 GiB and take many minutes).
TEST(BlockReader, ALineFarLongerThanTheBlocksIsReadAboutOnce) {
  const std::string record = "10:00:01,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,i,1,2,3\n";
  const std::string trace = record + "host: " + std::string(std::size_t{8} << 20, 'y') + "\n" + record +
                            "10:00:02,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," +
                            std::string(std::size_t{1} << 20, 'z') + ",1,2,3\n" + record;
  const BlockReadCheck check(trace);
  ASSERT_EQ(check.sequential.events.size(), 4u);
  check.expect_same_in_blocks(512, 4);
}

// A line that starts like the library's, beyond the longest record once its
// fields are bounded and with no library line glued in it, is no record.
TEST(ReaderLimits, OverlongLinesThatHoldNoRecordAreSkipped) {
  std::string huge;
  while (huge.size() < TraceReader::kMaxLineBytes + 10) huge += "y,";
  std::string trace = "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f," + huge + ",1,2,3\n" + huge +
                      "\nZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,after,1,2,3";
  Recorder recorder;
  TraceReader reader(recorder);
  std::istringstream in(trace);
  ASSERT_TRUE(reader.read(in));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"U1 line too long, skipped", "R3 ProcessSet Abs after"}));
  EXPECT_EQ(reader.stats().foreign_lines, 1u);
  EXPECT_EQ(reader.stats().physical_lines, 3u);
}

}  // namespace
}  // namespace zemapcs_report
