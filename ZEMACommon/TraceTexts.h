// The fixed texts of the trace, written once: the channel prefixes, the
// record labels, mode tags and mark texts, the titles of the header records,
// the start line and the probe's own texts. The library writes them and the
// report tool (which does not link the library) reads them back from here.
//
// Header-only, standard library only. Every text is NUL-terminated, so its
// data() may be handed to an interface that takes a C string.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The separator of every field, and the end of the clock stamp.
inline constexpr char PCSFieldSeparator[] = ",";
// The texts of the three marks, indexed by the mark's value.
inline constexpr const char* PCSMarkTexts[3] = {"|", "=>", "<="};

namespace zema::text {

// Texts run together at compile time: Joined<A, B>::view is A followed by B.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr std::size_t kSize = (Parts.size() + ... + 0);
  static constexpr std::array<char, kSize + 1> kChars = [] {
    std::array<char, kSize + 1> chars{};
    std::size_t at = 0;
    for (std::string_view part : {Parts...}) {
      for (char c : part) {
        chars[at++] = c;
      }
    }
    return chars;  // the last char stays '\0'
  }();
  static constexpr std::string_view view{kChars.data(), kSize};
};

inline constexpr std::string_view kFieldSeparator = PCSFieldSeparator;
// Replaces every field separator in the caller's texts.
inline constexpr std::string_view kSeparatorSubstitute = "~";
// The mark text for a value outside the three marks.
inline constexpr std::string_view kUnknownMark = "?";
// Between the class and the function in the class and function field.
inline constexpr std::string_view kClassFunctionSeparator = ":";

// The channels: their names, and the prefix of every line each one carries.
inline constexpr std::string_view kBasicChannel = "ZEMAPCS";
inline constexpr std::string_view kDetailedChannel = "ZEMAPCSDETAILED";
inline constexpr std::string_view kPrefixEnd = ":";
inline constexpr std::string_view kBasicPrefix = Joined<kBasicChannel, kPrefixEnd>::view;
inline constexpr std::string_view kDetailedPrefix = Joined<kDetailedChannel, kPrefixEnd>::view;

// Group labels: the label start, a family word and (but for the Time group)
// a group word, run together: ":Time", ":ProcessPage:", ...
inline constexpr std::string_view kLabelStart = ":";
inline constexpr std::string_view kTimeFamily = "Time";
inline constexpr std::string_view kProcessFamily = "Process";
inline constexpr std::string_view kMemoryFamily = "Memory";
inline constexpr std::string_view kPageWord = "Page:";
inline constexpr std::string_view kQuotaWord = "Quota:";
inline constexpr std::string_view kSetWord = "Set:";
inline constexpr std::string_view kLoadWord = "Load:";
inline constexpr std::string_view kCommitWord = "Commit:";
inline constexpr std::string_view kSysWord = "Sys:";
inline constexpr std::string_view kKernelWord = "Kernel:";
inline constexpr std::string_view kCountWord = "Count:";

struct GroupLabelParts {
  std::string_view family;
  std::string_view word;  // empty: none
};

// The record groups 1 to 9, in the order in which every report writes them.
inline constexpr GroupLabelParts kGroupLabels[] = {
    {kTimeFamily, {}},            {kProcessFamily, kPageWord},  {kProcessFamily, kQuotaWord},
    {kProcessFamily, kSetWord},   {kMemoryFamily, kLoadWord},   {kMemoryFamily, kCommitWord},
    {kMemoryFamily, kSysWord},    {kMemoryFamily, kKernelWord}, {kMemoryFamily, kCountWord},
};
inline constexpr int kGroupCount = static_cast<int>(sizeof kGroupLabels / sizeof kGroupLabels[0]);

// The first value column of the Time group (group 1) holds the process start
// as text; the catalogue's metrics fill every other column.
inline constexpr int kStartTimeGroup = 1;
inline constexpr int kStartTimeColumn = 1;
inline constexpr std::string_view kStartTimeFormat = "%Y-%m-%d %H:%M:%S";  // UTC

// Mode tags, and the reference field of absolute records.
inline constexpr std::string_view kAbsTag = "Abs:";
inline constexpr std::string_view kChnTag = "Chn:";
inline constexpr std::string_view kRelTag = "Rel:";
inline constexpr std::string_view kRefTag = "Ref:";
inline constexpr std::string_view kAbsReference = "0";

// Header records. The column header is "Metric", "Mode", the reference title,
// the mark title, the class and function titles, then the information title
// once for the information field and once for each of the widest group's
// seven values.
inline constexpr std::string_view kMetricTitle = "Metric";
inline constexpr std::string_view kModeTitle = "Mode";
inline constexpr std::string_view kReferenceTitle = "Reference Index";
inline constexpr std::string_view kAbsReferenceTitle = "Reference Index 0";
inline constexpr std::string_view kMarkTitle = "=>In | <=Out";
inline constexpr std::string_view kClassTitle = "ClassName";
inline constexpr std::string_view kFunctionTitle = "FunctionName";
inline constexpr std::string_view kInformationTitle = "Information";
inline constexpr int kColumnHeaderInformationCount = 8;
inline constexpr std::string_view kHeaderInformation = "Header";
inline constexpr std::string_view kStartTimeTitle = "Start process Time(UTC)";

// The thread record (opt-in): a tenth record after each report's nine, its
// label the label start, kThreadFamily and kThreadLabelEnd run together
// (":Thread:"), then the fields of every record: the report's mode tag and
// reference, mark, class and function, information. Its values are always
// absolute: process id, thread id, the thread's kernel and user CPU time,
// the process's kernel and user CPU time (all four in whole microseconds),
// and the thread's name, with kSeparatorSubstitute for each field separator
// and without control characters. Init writes one header record of it per
// mode (Abs, Ref, Rel, Chn) after the 37, with these titles for every mode.
inline constexpr std::string_view kThreadFamily = "Thread";
inline constexpr std::string_view kThreadLabelEnd = ":";
inline constexpr std::string_view kThreadLabel =
    Joined<kLabelStart, kThreadFamily, kThreadLabelEnd>::view;
inline constexpr std::string_view kThreadTitles[] = {
    "ProcessId(Number)",      "ThreadId(Number)",      "Thread Kernel Time(us)",
    "Thread User Time(us)",   "Process Kernel Time(us)", "Process User Time(us)",
    "ThreadName",
};
inline constexpr int kThreadValueCount =
    static_cast<int>(sizeof kThreadTitles / sizeof kThreadTitles[0]);

// The start line: label start, Time family, kStartLineLead, the start as
// text, kStartLineSecondsSeparator, the start in whole seconds since 1601,
// kStartLineEnd.
inline constexpr std::string_view kStartLineLead = " Start Process: UTC Time =";
inline constexpr std::string_view kStartLineSecondsSeparator = ", ";
inline constexpr std::string_view kStartLineEnd = " s";
inline constexpr std::string_view kStartLineStart =
    Joined<kLabelStart, kTimeFamily, kStartLineLead>::view;

// The probe's lines: a label (label start, family word, kProbeLabelEnd),
// mark, class and function, information, then the probe's own text, made
// from its pattern with a decimal figure for each kPatternFigure.
inline constexpr std::string_view kProbeLabelEnd = ":";
inline constexpr char kPatternFigure = '#';
// Elapsed s, kernel s, user s ("TotalCores" is the user CPU time).
inline constexpr std::string_view kProbeTimesPattern = " Elapsed=# s, Kernel=# s,  TotalCores=# s";
// Memory load %, working set MB, physical used MB, paged used MB.
inline constexpr std::string_view kProbeMemoryPattern =
    " Load=#%, Process=# MBytes, Physical=# MBytes, Paged=# MBytes";
// Working set MB, memory load %.
inline constexpr std::string_view kProbeMemoryWarningPattern =
    "Overload resources detection !!:  Process Working set=# MBytes,  "
    "System Physical Memory load = # %";
// Paged used MB, page load %.
inline constexpr std::string_view kProbePageWarningPattern =
    "Overload resources detection !!:  Used pages memory=# MBytes,  Page Memory load = # %";

// The number of figures a pattern takes.
constexpr std::size_t patternFigureCount(std::string_view pattern) {
  std::size_t count = 0;
  for (char c : pattern) {
    count += c == kPatternFigure ? 1 : 0;
  }
  return count;
}

}  // namespace zema::text
