// The layout of every record: the group label, the mode tag, the reference
// field, the mark, the caller's class and function, the information, then the
// group's values, all separated by "," and never quoted.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "ZEMACommon/TraceTexts.h"
#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/ZEMACommon.h"
#include "ZEMACommon/sampling/Metrics.h"
#include "ZEMACommon/tracker/TextForms.h"

namespace zema {

enum class Mode { Abs, Ref, Rel, Chn };

// "Abs:", "Ref:", "Rel:" or "Chn:".
std::string_view modeTag(Mode mode);

inline constexpr int kGroupCount = text::kGroupCount;
inline constexpr int kHeaderRecordCount = 1 + 4 * kGroupCount;

// The caller's texts with every "," replaced by "~". The views stay valid
// until the next call of sanitiseCallerTexts.
struct CallerTexts {
  std::string_view className;
  std::string_view functionName;
  std::string_view information;
};
CallerTexts sanitiseCallerTexts(const char* className, const char* functionName,
                                const char* information);

// "|", "=>", "<=", and "?" for a value outside the three.
std::string_view markText(ZEMAPCSTrackerMark mark);

// ":" family word group word, e.g. ":ProcessPage:"; group 1 to 9.
void appendGroupLabel(KORUnicodeString& out, int group);
// The most figures a probe line's pattern takes.
inline constexpr std::size_t kMaxProbeFigures = 4;
// A probe line: its shortened lead (":" family ":" "," mark "," class ":"
// function "," information ","), then `pattern` with each figure mark
// replaced by the next of `figures` in decimal (0 once they run out). Its
// pieces are valid while it lives and `texts` and `pattern` do.
class ProbeLine {
 public:
  ProbeLine(bool memoryFamily, std::string_view mark, const CallerTexts& texts,
            std::string_view pattern, std::initializer_list<std::uint64_t> figures);
  ProbeLine(const ProbeLine&) = delete;  // its pieces point into its figures
  ProbeLine& operator=(const ProbeLine&) = delete;

  TextPieces text() const { return TextPieces{pieces_.data(), count_}; }

 private:
  static constexpr std::size_t kLeadPieces = 12;
  std::array<Decimal, kMaxProbeFigures> decimals_{Decimal(0), Decimal(0), Decimal(0), Decimal(0)};
  std::array<std::string_view, kLeadPieces + 2 * kMaxProbeFigures + 1> pieces_;
  std::size_t count_ = 0;
};
static_assert(kMaxProbeFigures == 4, "decimals_ holds one per figure");
// The same line as one text, into `out`.
void composeProbeLine(KORUnicodeString& out, bool memoryFamily, std::string_view mark,
                      const CallerTexts& texts, std::string_view pattern,
                      std::initializer_list<std::uint64_t> figures);

// What a data record prints after its group label.
struct RecordFields {
  Mode mode;
  std::string_view reference;  // "0" for "Abs:", else the reference index's text
  std::string_view mark;
  CallerTexts caller;
  std::string_view startTime;  // the first value of group 1
  const TextForms& figures;    // the values, by metric
};

// Fields 2 to 6 of a data record as one text, the same in all nine groups:
// "," mode "," reference "," mark "," class ":" function "," information.
void composeRecordLead(KORUnicodeString& lead, const RecordFields& fields);
// The data record of the group (1 to 9): its label, the lead that
// composeRecordLead made of the same fields, and the group's values.
void composeRecord(KORUnicodeString& out, int group, std::string_view lead,
                   const RecordFields& fields);
// Header record `index` (0 to 36): the column header, then the nine group
// headers of "Abs:", "Ref:", "Rel:" and "Chn:" in turn.
void composeHeaderRecord(KORUnicodeString& out, int index);

struct ThreadFigures;  // ThreadRecord.h

// The nine records of a report, groups 1 to 9, on the detailed channel, from
// the module's text forms, reference index and start time; then, given
// `thread`, the thread record.
void writeRecords(int level, Mode mode, ZEMAPCSTrackerMark mark, const CallerTexts& texts,
                  const ThreadFigures* thread);
// The 37 header records on the detailed channel.
void writeHeaderRecords(int level);

}  // namespace zema
