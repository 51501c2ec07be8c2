// Parsing single library lines: every kind of line, both prefixes, with and
// without the clock stamp, and the malformed lines the reader must skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <ostream>

#include "read/layout.h"
#include "read/line_parser.h"
#include "test_support.h"

namespace zemapcs_report {
namespace {

// One row of the single-line table. The rows are filled by position, so reordering the fields
// would silently shift texts into the wrong slots. Everything after status has a default and is
// compared only when status is Ok, which is why a row for a rejected line stops after its third
// value.
struct LineCase {
  // Becomes the test's name through the generator passed to the suite below. GoogleTest wants such
  // names non-empty, unique and made of letters, digits or underscores, so a new row needs a
  // plain, unused word here.
  const char* name;
  const char* text;
  ParseStatus status;
  LineKind kind = LineKind::Record;
  // Fields joined by "#". Records: "group#mode#ref#mark#class#function#info#v1,v2,..."
  // (probe lines: "kind#mark#class#function#info#f1,f2,...", start lines:
  // "date#seconds", headers: "column" or "group#mode").
  const char* expect = "";
  // The clock text in front of the first comma, without that comma. The default fits lines that
  // begin directly with their prefix.
  const char* stamp = "";
  // Lines with the shorter ZEMAPCS prefix must set Channel::Basic. Because rows are positional, an
  // unstamped one also has to spell out the empty stamp before it, as StartLineWithoutDate does.
  Channel channel = Channel::Detailed;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << (c.name != nullptr ? c.name : "") << '"'; }

// Keeps empty parts, so a missing field shows as two adjacent separators and cannot be confused
// with a shifted one. A mark of "|" followed by empty class, function and information and the
// values 7,8,9 comes out as "|####7,8,9". A '#' inside a part is not escaped, so table texts
// should avoid it.
std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '#';
    text += parts[i];
  }
  return text;
}

// Flattens a parsed line into one string, so that a single comparison covers all the fields of its
// kind and a failure prints them together. Only the member that belongs to p.kind is read. A new
// field in the parsed types stays unchecked until it is added here and to the expected texts.
std::string describe(const ParsedLine& p) {
  switch (p.kind) {
    case LineKind::Record: {
      const Record& r = p.record;
      // Values are shown through value_text rather than converted to numbers, because the first
      // value of a Time record is a date. When that date is empty the list starts with a comma, as
      // in ",3,12,13350000000".
      std::string values;
      for (std::size_t i = 0; i < r.value_count; ++i) {
        if (i) values += ',';
        values += std::string(r.value_text(i));
      }
      return join({std::string(group_name(r.group)), std::string(mode_name(r.mode)),
                   std::string(r.reference), std::string(r.mark_text), std::string(r.class_name),
                   std::string(r.function_name), std::string(r.information), values});
    }
    case LineKind::Probe: {
      const ProbeLine& q = p.probe;
      // Indexed below by the numeric value of ProbeKind, so the order of these names must follow
      // the order of the enumerators. A kind added without a name here would read past the end of
      // the array.
      static const char* const kKinds[] = {"times", "memory", "memory-warning", "page-warning"};
      std::string figures;
      // How many entries of figures the kind uses: two for either warning, three for times and
      // four for memory. The ProbeMemoryWarning row therefore yields "1210,100". Entries beyond
      // the count are left out and so are not checked.
      std::size_t n = q.kind == ProbeKind::MemoryWarning || q.kind == ProbeKind::PageWarning ? 2
                      : q.kind == ProbeKind::Times                                          ? 3
                                                                                            : 4;
      for (std::size_t i = 0; i < n; ++i) {
        if (i) figures += ',';
        figures += std::to_string(q.figures[i]);
      }
      return join({kKinds[static_cast<int>(q.kind)], std::string(q.mark_text),
                   std::string(q.class_name), std::string(q.function_name),
                   std::string(q.information), figures});
    }
    case LineKind::Start:
      // A start line without a date keeps its separator: an empty date and 0 seconds give "#0".
      return join({std::string(p.start.utc_date), std::to_string(p.start.seconds_since_1601)});
    case LineKind::Header:
      // Tested before the other header forms, since the column header is described by this word
      // alone, with no group or mode. The thread flag comes next because a thread header is named
      // by a literal instead of by its group.
      if (p.header.column_header) return "column";
      if (p.header.thread) return join({"Thread", std::string(mode_name(p.header.mode))});
      return join({std::string(group_name(p.header.group)), std::string(mode_name(p.header.mode))});
    // Thread figures are separate numeric fields, so they are turned back into text here, unlike
    // record values, which are compared as text. The name goes last, after the six figures, so an
    // unnamed thread ends in a bare separator: "1,2,3,4,5,6#".
    case LineKind::Thread: {
      const ThreadRecord& t = p.thread;
      return join({"Thread", std::string(mode_name(t.mode)), std::string(t.reference),
                   std::string(t.mark_text), std::string(t.class_name), std::string(t.function_name),
                   std::string(t.information),
                   std::to_string(t.process_id) + "," + std::to_string(t.thread_id) + "," +
                       std::to_string(t.thread_kernel_micros) + "," +
                       std::to_string(t.thread_user_micros) + "," +
                       std::to_string(t.process_kernel_micros) + "," +
                       std::to_string(t.process_user_micros),
                   std::string(t.thread_name)});
    }
  }
  // Reached only when kind holds none of the cases above. The empty result matches no accepted
  // row, since each of those expects some text, so the comparison fails instead of passing
  // unnoticed.
  return {};
}

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

// Runs one table row through parse_library_line. The status decides how far the check goes:
// accepted lines are compared field by field, while rejected or cut lines need only give a reason.
TEST_P(ParseLineTest, ParsesAsExpected) {
  const LineCase& c = GetParam();
  ParsedLine parsed;
  ParseResult result = parse_library_line(c.text, parsed);
  // An assertion that ends the test, because the checks below would otherwise read a parsed line
  // that was never properly filled in.
  ASSERT_EQ(result.status, c.status) << c.text << " reason: " << result.reason;
  // For Incomplete and Error the contents of parsed are deliberately not examined. Callers get no
  // promise about them from this test, only that a reason accompanies the status.
  if (c.status != ParseStatus::Ok) {
    EXPECT_FALSE(result.reason.empty());
    return;
  }
  EXPECT_EQ(parsed.kind, c.kind);
  EXPECT_EQ(parsed.stamp, c.stamp);
  EXPECT_EQ(parsed.channel, c.channel);
  EXPECT_EQ(describe(parsed), c.expect);
}

// Accepted lines come first, then the cut and malformed ones. For records the number of fields
// separates the two failures: a ProcessSet line with values 1,2 is Incomplete, as the rest may be
// missing, while 1,2,3,4 is an Error. A full line with a bad field, such as 2a or an empty value,
// is also an Error. The mark "?" is accepted, but "<>" is not. A '~' in caller text comes back
// unchanged.
const LineCase kLines[] = {
    {"StampedDetailed", "09:41:08,ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Viewer:Open,step 1,412,398,377",
     ParseStatus::Ok, LineKind::Record, "ProcessSet#Abs#0#|#Viewer#Open#step 1#412,398,377", "09:41:08"},
    {"UnstampedDetailed", "ZEMAPCSDETAILED::ProcessSet:,Rel:,3,=>,Viewer:Open,after load,12,-40,36",
     ParseStatus::Ok, LineKind::Record, "ProcessSet#Rel#3#=>#Viewer#Open#after load#12,-40,36"},
    {"RecordOnBasicPrefix", "12:00:01,ZEMAPCS::ProcessSet:,Chn:,2,<=,A:f,x,0,-1,2", ParseStatus::Ok,
     LineKind::Record, "ProcessSet#Chn#2#<=#A#f#x#0,-1,2", "12:00:01", Channel::Basic},
    {"EmptyCallerTexts", "ZEMAPCSDETAILED::ProcessPage:,Abs:,0,|,:,,7,8,9", ParseStatus::Ok,
     LineKind::Record, "ProcessPage#Abs#0#|####7,8,9"},
    {"EmptyReference", "ZEMAPCSDETAILED::ProcessSet:,Chn:,,|,A:f,x,1,2,3", ParseStatus::Ok,
     LineKind::Record, "ProcessSet#Chn##|#A#f#x#1,2,3"},
    {"TildeFromCommas", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A~B:f,x~y~z,1,2,3", ParseStatus::Ok,
     LineKind::Record, "ProcessSet#Abs#0#|#A~B#f#x~y~z#1,2,3"},
    {"ClassWithScope", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Ns::Klass:Run,x,1,2,3", ParseStatus::Ok,
     LineKind::Record, "ProcessSet#Abs#0#|#Ns::Klass#Run#x#1,2,3"},
    {"ScopedClassAndFunction", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Ns::Klass:ns::f,x,1,2,3",
     ParseStatus::Ok, LineKind::Record, "ProcessSet#Abs#0#|#Ns::Klass#ns::f#x#1,2,3"},
    {"EmptyFunctionAfterScope", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A::B:,x,1,2,3",
     ParseStatus::Ok, LineKind::Record, "ProcessSet#Abs#0#|#A::B##x#1,2,3"},
    {"TimeWithDate", "ZEMAPCSDETAILED::Time,Abs:,0,=>,Viewer:Open,load model,2024-03-05 08:12:40,3,12,95",
     ParseStatus::Ok, LineKind::Record, "Time#Abs#0#=>#Viewer#Open#load model#2024-03-05 08:12:40,3,12,95"},
    {"TimeBeforeInit", "ZEMAPCSDETAILED::Time,Abs:,0,|,A:f,x,,3,12,13350000000", ParseStatus::Ok,
     LineKind::Record, "Time#Abs#0#|#A#f#x#,3,12,13350000000"},
    {"TwentyDigitTimeChange", "ZEMAPCSDETAILED::Time,Chn:,1,|,A:f,x,,0,0,18446744073709551615",
     ParseStatus::Ok, LineKind::Record, "Time#Chn#1#|#A#f#x#,0,0,18446744073709551615"},
    {"SevenValues",
     "ZEMAPCSDETAILED::MemoryLoad:,Ref:,1,|,A:f,x,41,16000,9460,24000,14880,134217727,134217600",
     ParseStatus::Ok, LineKind::Record, "MemoryLoad#Ref#1#|#A#f#x#41,16000,9460,24000,14880,134217727,134217600"},
    {"UnknownMarkText", "ZEMAPCSDETAILED::MemoryCount:,Abs:,0,?,A:f,x,1,2,3", ParseStatus::Ok,
     LineKind::Record, "MemoryCount#Abs#0#?#A#f#x#1,2,3"},
    {"InformationWithBreak", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,two\nlines,1,2,3",
     ParseStatus::Ok, LineKind::Record, "ProcessSet#Abs#0#|#A#f#two\nlines#1,2,3"},
    {"GroupHeader",
     "09:41:07,ZEMAPCSDETAILED::Time,Abs:,Reference Index 0,=>In | <=Out,ClassName:FunctionName,Header,"
     "Start process Time(UTC),Kernel Time(s),User Time(s),Elapsed Time(s)",
     ParseStatus::Ok, LineKind::Header, "Time#Abs", "09:41:07"},
    {"GroupHeaderOtherMode",
     "ZEMAPCSDETAILED::ProcessPage:,Chn:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
     "PageFaultCount(Number),PagefileUsage(MB),PeakPagefileUsage",
     ParseStatus::Ok, LineKind::Header, "ProcessPage#Chn"},
    {"ThreadRecord",
     "10:00:00.000125,ZEMAPCSDETAILED::Thread:,Chn:,1,<=,Demo:LoadModel,64 MB~ touched,4498,4501,"
     "7826,1204,8517,63210,loader~2",
     ParseStatus::Ok, LineKind::Thread,
     "Thread#Chn#1#<=#Demo#LoadModel#64 MB~ touched#4498,4501,7826,1204,8517,63210#loader~2",
     "10:00:00.000125"},
    {"ThreadRecordUnnamed", "ZEMAPCSDETAILED::Thread:,Abs:,0,|,A:f,x,1,2,3,4,5,6,", ParseStatus::Ok,
     LineKind::Thread, "Thread#Abs#0#|#A#f#x#1,2,3,4,5,6#"},
    {"ThreadHeader",
     "ZEMAPCSDETAILED::Thread:,Ref:,Reference Index,=>In | <=Out,ClassName:FunctionName,Header,"
     "ProcessId(Number),ThreadId(Number),Thread Kernel Time(us),Thread User Time(us),"
     "Process Kernel Time(us),Process User Time(us),ThreadName",
     ParseStatus::Ok, LineKind::Header, "Thread#Ref"},
    {"ColumnHeader",
     "ZEMAPCSDETAILED:Metric,Mode,Reference Index,=>In | <=Out,ClassName:FunctionName,Information,"
     "Information,Information,Information,Information,Information,Information,Information",
     ParseStatus::Ok, LineKind::Header, "column"},
    {"StartLine", "09:41:07,ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:40:02, 13354706402 s",
     ParseStatus::Ok, LineKind::Start, "2024-03-05 08:40:02#13354706402", "09:41:07", Channel::Basic},
    {"StartLineWithoutDate", "ZEMAPCS::Time Start Process: UTC Time =, 0 s", ParseStatus::Ok,
     LineKind::Start, "#0", "", Channel::Basic},
    {"ProbeTimes", "ZEMAPCS::Time:,=>,Viewer:Open,x~y, Elapsed=95 s, Kernel=3 s,  TotalCores=12 s",
     ParseStatus::Ok, LineKind::Probe, "times#=>#Viewer#Open#x~y#95,3,12", "", Channel::Basic},
    {"ProbeMemory",
     "10:00:00,ZEMAPCS::Memory:,|,A:f,i, Load=41%, Process=96 MBytes, Physical=6540 MBytes, Paged=9120 MBytes",
     ParseStatus::Ok, LineKind::Probe, "memory#|#A#f#i#41,96,6540,9120", "10:00:00", Channel::Basic},
    {"ProbeMemoryWarning",
     "ZEMAPCS::Memory:,<=,A:f,i,Overload resources detection !!:  Process Working set=1210 MBytes,  "
     "System Physical Memory load = 100 %",
     ParseStatus::Ok, LineKind::Probe, "memory-warning#<=#A#f#i#1210,100", "", Channel::Basic},
    {"ProbePageWarning",
     "ZEMAPCS::Memory:,|,A:f,,Overload resources detection !!:  Used pages memory=23990 MBytes,  "
     "Page Memory load = 99 %",
     ParseStatus::Ok, LineKind::Probe, "page-warning#|#A#f##23990,99", "", Channel::Basic},

    {"CutInValues", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2", ParseStatus::Incomplete},
    {"ThreadCutShort", "ZEMAPCSDETAILED::Thread:,Chn:,1,<=,A:f,x,1,2,3", ParseStatus::Incomplete},
    {"ThreadTooManyFields", "ZEMAPCSDETAILED::Thread:,Abs:,0,|,A:f,x,1,2,3,4,5,6,w,extra",
     ParseStatus::Error},
    {"ThreadNegativeTime", "ZEMAPCSDETAILED::Thread:,Abs:,0,|,A:f,x,1,2,-3,4,5,6,w", ParseStatus::Error},
    {"ThreadIdNotNumber", "ZEMAPCSDETAILED::Thread:,Abs:,0,|,A:f,x,1,t2,3,4,5,6,w", ParseStatus::Error},
    {"CutInCallerText", "09:41:14,ZEMAPCSDETAILED::ProcessSet:,Chn:,1,|,A:f,page 3", ParseStatus::Incomplete},
    {"CutAfterLabel", "ZEMAPCSDETAILED::ProcessSet:", ParseStatus::Incomplete},
    {"ProbeCutShort", "ZEMAPCS::Time:,|,A:f,first half", ParseStatus::Incomplete},
    {"TooManyFields", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2,3,4", ParseStatus::Error},
    {"UnknownGroup", "ZEMAPCSDETAILED::ProcessFoo:,Abs:,0,|,A:f,x,1,2,3", ParseStatus::Error},
    {"UnknownMode", "ZEMAPCSDETAILED::ProcessSet:,Abx:,0,|,A:f,x,1,2,3", ParseStatus::Error},
    {"UnknownMark", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,<>,A:f,x,1,2,3", ParseStatus::Error},
    {"ReferenceNotANumber", "ZEMAPCSDETAILED::ProcessSet:,Chn:,x1,|,A:f,x,1,2,3", ParseStatus::Error},
    {"ValueNotANumber", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,2a,3", ParseStatus::Error},
    {"EmptyValue", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,,3", ParseStatus::Error},
    {"ValueTooLarge", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,A:f,x,1,18446744073709551616,3", ParseStatus::Error},
    {"NoColonInCallerField", "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Viewer,x,1,2,3", ParseStatus::Error},
    {"MalformedDate", "ZEMAPCSDETAILED::Time,Abs:,0,|,A:f,x,2024-3-5,1,2,3", ParseStatus::Error},
    {"ProbeNotUnderstood", "ZEMAPCS::Memory:,|,A:f,i, Load=41", ParseStatus::Error},
    {"ProbeBadMark", "ZEMAPCS::Time:,>>,A:f,i, Elapsed=95 s, Kernel=3 s,  TotalCores=12 s", ParseStatus::Error},
    {"StartLineWithoutSeconds", "ZEMAPCS::Time Start Process: UTC Time =2024-03-05 08:40:02", ParseStatus::Error},
    {"OtherTextOnChannel", "ZEMAPCS:hello from another component", ParseStatus::Error},
    {"BarePrefix", "ZEMAPCSDETAILED:", ParseStatus::Error},
    {"HeaderWithWrongTitles", "ZEMAPCSDETAILED::ProcessSet:,Abs:,Reference Index 0,=>In | <=Out,ClassName:FunctionName,Header,a,b",
     ParseStatus::Error},
};

// ValuesIn takes the whole array, so adding a row to kLines is enough to add a test.
INSTANTIATE_TEST_SUITE_P(Lines, ParseLineTest, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A plain test beside the table-driven ones. It runs as ParseLineTest, while the rows run under
// Lines/ParseLineTest, so a filter of "ParseLineTest.*" selects only the plain tests.
TEST(ParseLineTest, ValuesAreSixtyFourBit) {
  ParsedLine parsed;
  ASSERT_EQ(parse_library_line("ZEMAPCSDETAILED::Time,Rel:,1,|,A:f,x,,9223372036854775808,0,18446744073709551615",
                               parsed)
                .status,
            ParseStatus::Ok);
  // Index 0 is the empty date, so the numbers start at index 1: 2^63, then 0, then 2^64-1.
  const Record& r = parsed.record;
  EXPECT_EQ(r.value(3).magnitude, 18446744073709551615ULL);
  // The unsigned value is reread as a signed difference modulo 2^64, so 2^64-1 means one less than
  // before, and 2^63 becomes INT64_MIN. wrapped() tells such a value from a small one such as the
  // 0 at index 2.
  EXPECT_EQ(r.value(3).change(), -1);
  EXPECT_TRUE(r.value(3).wrapped());
  EXPECT_EQ(r.value(1).change(), INT64_MIN);
  EXPECT_FALSE(r.value(2).wrapped());
}

// The fields are found eight bytes at a time: a record whose fields fall
// at every offset of those eight bytes, and one empty field or comma more
// or fewer at its end, parses the same way wherever the line starts.
TEST(ParseLineTest, FieldsAreFoundAtEveryOffset) {
  // Seventeen lengths, 0 to 16, move the commas after the information through two full groups of
  // eight bytes. Length 0 also covers an empty information field.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    const std::string information(pad, 'i');
    const std::string line = "ZEMAPCSDETAILED::ProcessSet:,Chn:,12,=>,A:f," + information + ",1,-2,33";
    for (std::size_t lead = 0; lead < 8; ++lead) {
      // The line copied to a buffer at `lead` bytes past an aligned start.
      std::string buffer(lead, '#');
      buffer += line;
      ParsedLine parsed;
      // The view begins after the filler, so the parser is handed the same text each time and only
      // its position in memory differs.
      const std::string_view text = std::string_view(buffer).substr(lead);
      ASSERT_EQ(parse_library_line(text, parsed).status, ParseStatus::Ok) << pad << " " << lead;
      const Record& r = parsed.record;
      EXPECT_EQ(r.reference, "12");
      EXPECT_EQ(r.mark, Mark::In);
      EXPECT_EQ(r.function_name, "f");
      EXPECT_EQ(r.information, information);
      // Must hold before the values are read by index below.
      ASSERT_EQ(r.value_count, 3u);
      EXPECT_EQ(r.value_text(0), "1");
      EXPECT_EQ(r.value(1).change(), -2);
      EXPECT_EQ(r.value_text(2), "33");
      // Dropping the last three characters removes ",33" and leaves two of the three values. This
      // call and the next reuse parsed, which r refers to, so they have to stay after the checks
      // on r.
      EXPECT_EQ(parse_library_line(text.substr(0, text.size() - 3), parsed).status, ParseStatus::Incomplete);
      // The added comma opens a fourth, empty value, which is one field too many. Only the status
      // is read, so it does not matter that the temporary string is gone after this statement.
      EXPECT_EQ(parse_library_line(std::string(text) + ",", parsed).status, ParseStatus::Error);
    }
  }
}

// One text for parse_number. When valid is false the last three fields are mere fillers and are
// not compared.
struct NumberCase {
  const char* text;
  bool valid;
  bool negative;
  // The size without its sign: "-40" has magnitude 40 and negative set.
  std::uint64_t magnitude;
  // The same number as a signed 64-bit difference. An unsigned text near the top of the range
  // turns negative: 18446744073709551596 is 2^64-20 and gives -20.
  std::int64_t change;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << '"' << (c.text != nullptr ? c.text : "") << '"'; }

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

// Checks the sign, the magnitude and the signed reading separately, since two texts may agree in
// one and differ in another: "0" and "-0" differ only in negative.
TEST_P(NumberTest, Parses) {
  const NumberCase& c = GetParam();
  std::optional<Number> n = parse_number(c.text);
  ASSERT_EQ(n.has_value(), c.valid) << c.text;
  // A rejected text has no number to inspect. The assertion above has already confirmed that this
  // was expected.
  if (!n) return;
  EXPECT_EQ(n->negative, c.negative);
  EXPECT_EQ(n->magnitude, c.magnitude);
  EXPECT_EQ(n->change(), c.change);
}

// The limits are tested on both sides. Without a sign, 2^64-1 passes and 2^64 fails; with a minus,
// 2^63 passes and one more fails. The long run of zeros before a 1 is refused although its value
// is small. Blanks, a plus sign, a lone minus and hexadecimal are refused too. Test names are
// built from the text, so two rows must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTest,
    ::testing::Values(NumberCase{"0", true, false, 0, 0}, NumberCase{"-0", true, true, 0, 0},
                      NumberCase{"412", true, false, 412, 412}, NumberCase{"-40", true, true, 40, -40},
                      NumberCase{"18446744073709551615", true, false, UINT64_MAX, -1},
                      NumberCase{"18446744073709551596", true, false, UINT64_MAX - 19, -20},
                      NumberCase{"9223372036854775807", true, false, 9223372036854775807ULL, INT64_MAX},
                      NumberCase{"-9223372036854775808", true, true, 9223372036854775808ULL, INT64_MIN},
                      NumberCase{"-9223372036854775809", false, false, 0, 0},
                      NumberCase{"18446744073709551616", false, false, 0, 0},
                      NumberCase{"000000000000000000001", false, false, 0, 0},
                      NumberCase{"", false, false, 0, 0}, NumberCase{"-", false, false, 0, 0},
                      NumberCase{"+1", false, false, 0, 0}, NumberCase{" 1", false, false, 0, 0},
                      NumberCase{"1 ", false, false, 0, 0}, NumberCase{"0x10", false, false, 0, 0}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.text); });

// A piece of output and whether it should be taken for a library line, judged by how it begins.
struct StartsCase {
  const char* text;
  bool library;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const StartsCase& c, std::ostream* out) { *out << '"' << (c.text != nullptr ? c.text : "") << '"'; }

class StartsLikeLibraryLineTest : public ::testing::TestWithParam<StartsCase> {};

// This is a weaker question than parsing. "ZEMAPCSDETAILED:" counts as a library line here, yet
// parse_library_line reports an Error for that same text in the BarePrefix row.
TEST_P(StartsLikeLibraryLineTest, TellsLibraryLinesFromHostOutput) {
  EXPECT_EQ(starts_like_library_line(GetParam().text), GetParam().library) << GetParam().text;
}

// The prefix has to be in capitals, end in a colon and stand either at the very start or right
// after a stamp and its comma. Each rejected row breaks one of these: a leading blank, a one-digit
// hour, a space in place of the comma, or a prefix further inside the text.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartsLikeLibraryLineTest,
    ::testing::Values(StartsCase{"ZEMAPCS:", true}, StartsCase{"ZEMAPCSDETAILED:", true},
                      StartsCase{"12:00:00,ZEMAPCS::Time:,|", true},
                      StartsCase{"23:59:59,ZEMAPCSDETAILED::Time,", true},
                      StartsCase{"host: loading", false}, StartsCase{"ZEMAPCSX:foo", false},
                      StartsCase{"ZEMAPCS", false}, StartsCase{"zemapcs:lower case", false},
                      StartsCase{" ZEMAPCS:leading blank", false},
                      StartsCase{"9:41:08,ZEMAPCS:one-digit hour", false},
                      StartsCase{"09:41:08 ZEMAPCS:no comma", false}, StartsCase{"", false},
                      StartsCase{"[info] ZEMAPCS: inside host output", false}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.text); });

// A caller field and the two parts expected from it. The parts are ignored when ok is false.
struct SplitCase {
  const char* field;
  bool ok;
  const char* class_name;
  const char* function_name;
};

// Names the case in test listings, rather than dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << '"' << (c.field != nullptr ? c.field : "") << '"'; }

class SplitClassFunctionTest : public ::testing::TestWithParam<SplitCase> {};

// A lone colon is one without another colon beside it, so the "::" of a scope does not split the
// field. In "Ns::Klass:ns::f" the only lone colon is at index 9, giving "Ns::Klass" and "ns::f".
TEST_P(SplitClassFunctionTest, SplitsAtTheLastLoneColon) {
  const SplitCase& c = GetParam();
  std::string_view cls, fn;
  ASSERT_EQ(split_class_function(c.field, cls, fn), c.ok) << c.field;
  // After a refused field the two views are not checked, so this test sets no rule for what they
  // hold.
  if (!c.ok) return;
  EXPECT_EQ(cls, c.class_name);
  EXPECT_EQ(fn, c.function_name);
}

// With several lone colons the last one wins: "a:b:c" gives "a:b" and "c". When there is none, the
// last colon of any sort is used, so "A::f" gives "A:" and "f". Either part may be empty, and ":"
// alone is valid with both empty. Only a field with no colon at all is refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, SplitClassFunctionTest,
    ::testing::Values(SplitCase{"Viewer:Open", true, "Viewer", "Open"}, SplitCase{":", true, "", ""},
                      SplitCase{"Ns::Klass:Run", true, "Ns::Klass", "Run"},
                      SplitCase{"Ns::Klass:ns::f", true, "Ns::Klass", "ns::f"},
                      SplitCase{":ns::f", true, "", "ns::f"}, SplitCase{"A:", true, "A", ""},
                      SplitCase{"A::f", true, "A:", "f"}, SplitCase{"a:b:c", true, "a:b", "c"},
                      SplitCase{"Viewer", false, "", ""}, SplitCase{"", false, "", ""}),
    [](const auto& info) { return zemapcs_report_test::readable_name(info.param.field); });

}  // namespace
}  // namespace zemapcs_report
