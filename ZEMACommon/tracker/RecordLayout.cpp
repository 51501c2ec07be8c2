/*
 * Turns figures and texts gathered elsewhere into comma-separated lines, and sends the data and
 * header records to the detailed channel. A table built at compile time maps each group's columns
 * to metrics; data records and their headers both walk it, so values and titles keep the same
 * order. The caller of writeRecords must have rebuilt the text forms first; the lead is then
 * composed once and each group's record is emitted as a list of views. Header and thread records
 * are joined in one shared buffer instead, which is emitted before it is overwritten.
 */
#include "ZEMACommon/tracker/RecordLayout.h"

#include <utility>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/tracker/ModuleState.h"
#include "ZEMACommon/tracker/ThreadRecord.h"
#include "ZEMACommon/tracker/TrackerState.h"

namespace zema {

namespace {

// Negative, so it cannot be mistaken for a catalogue index, which starts at 0.
constexpr int kStartTimeText = -1;
constexpr std::size_t kMaxColumns = 7;

// The value columns of a group, in order: catalogue indices, or
// kStartTimeText for the start-time text that opens group 1.
struct GroupColumns {
  std::size_t count = 0;
  std::array<int, kMaxColumns> metrics{};
};

// Each metric goes to the slot of its 1-based column, so catalogue order does not matter, and
// count ends as the highest column seen. A group's columns must have no gap: an unassigned slot
// below count keeps 0, the index of the first catalogue entry. A column beyond kMaxColumns stops
// the build, because the table is evaluated as a constant.
constexpr GroupColumns columnsOf(int group) {
  GroupColumns columns;
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    if (kMetrics[i].group == group) {
      const auto column = static_cast<std::size_t>(kMetrics[i].column);
      columns.metrics[column - 1] = static_cast<int>(i);
      columns.count = column > columns.count ? column : columns.count;
    }
  }
  // The start time is not a metric, so its slot is set by hand. This does not raise count; the
  // slot is covered because metrics of the same group sit in later columns.
  if (group == text::kStartTimeGroup) {
    columns.metrics[text::kStartTimeColumn - 1] = kStartTimeText;
  }
  return columns;
}

constexpr std::array<GroupColumns, kGroupCount> kGroupColumns = {
    columnsOf(1), columnsOf(2), columnsOf(3), columnsOf(4), columnsOf(5),
    columnsOf(6), columnsOf(7), columnsOf(8), columnsOf(9)};

// Stops the build when a catalogue change alters the width of these groups: four values in group
// 1, start time included, seven in group 5 and three in group 9.
static_assert(kGroupColumns[0].count == 4 && kGroupColumns[4].count == 7 &&
              kGroupColumns[8].count == 3);

// Records are never quoted, so a separator left inside a text would shift every field after it.
void sanitiseInto(KORUnicodeString& target, const char* text) {
  TextAccess::assign(target, viewOf(text));
  target.ReplaceAll(KORUnicodeString(PCSFieldSeparator), PCSSeparatorSubstitute);
}

// The separator goes in front of the field, so a line starts with its bare label and ends without
// a separator.
void appendField(KORUnicodeString& out, std::string_view field) {
  TextAccess::append(out, PCSFieldSeparator);
  TextAccess::append(out, field);
}

// Fields 1 to 6 of every record.
void appendLead(KORUnicodeString& out, int group, std::string_view mode, std::string_view reference,
                std::string_view mark, std::string_view classAndFunction[2],
                std::string_view information) {
  TextAccess::clear(out);
  appendGroupLabel(out, group);
  appendField(out, mode);
  appendField(out, reference);
  appendField(out, mark);
  appendField(out, classAndFunction[0]);
  TextAccess::append(out, text::kClassFunctionSeparator);
  TextAccess::append(out, classAndFunction[1]);
  appendField(out, information);
}

// A data record's pieces (composeRecord): its label, the lead, and the
// group's values.
class RecordPieces {
 public:
  // The lead brings its own first separator, so it follows the label directly. Each value then
  // takes two pieces: group 5 with seven values uses 4 + 14 = 18, which fills the array exactly.
  RecordPieces(int group, std::string_view lead, const RecordFields& fields) {
    const text::GroupLabelParts& label = text::kGroupLabels[group - 1];
    add(text::kLabelStart);
    add(label.family);
    add(label.word);
    add(lead);
    const GroupColumns& columns = kGroupColumns[static_cast<std::size_t>(group - 1)];
    for (std::size_t c = 0; c < columns.count; ++c) {
      const int metric = columns.metrics[c];
      add(PCSFieldSeparator);
      add(metric == kStartTimeText
              ? fields.startTime
              : TextAccess::view(fields.figures[static_cast<std::size_t>(metric)]));
    }
  }
  RecordPieces(const RecordPieces&) = delete;
  RecordPieces& operator=(const RecordPieces&) = delete;

  // The result points into this object and must not outlive it. The pieces are views as well, so
  // the lead and the text forms have to stay unchanged until the channel or the join has read
  // them.
  TextPieces text() const { return TextPieces{pieces_.data(), count_}; }

 private:
  // Does not check the bound; it holds because no group has more than kMaxColumns values.
  void add(std::string_view piece) { pieces_[count_++] = piece; }

  static constexpr std::size_t kLeadPieces = 4;
  std::array<std::string_view, kLeadPieces + 2 * kMaxColumns> pieces_;
  std::size_t count_ = 0;
  static_assert(kLeadPieces + 2 * kMaxColumns <= kMaxTextPieces,
                "a record goes to the channel in its pieces");
};

void writeDetailed(int level, const KORUnicodeString& record) {
  emitFramedWhole(DetailedTracePCS, kDetailedPrefix, level, TextAccess::view(record));
}

}  // namespace

std::string_view modeTag(Mode mode) {
  switch (mode) {
    case Mode::Abs:
      return text::kAbsTag;
    case Mode::Ref:
      return text::kRefTag;
    case Mode::Rel:
      return text::kRelTag;
    case Mode::Chn:
      return text::kChnTag;
  }
  // Reached only by a value outside the four modes, which gets an empty tag.
  return {};
}

CallerTexts sanitiseCallerTexts(const char* className, const char* functionName,
                                const char* information) {
  // The three buffers outlive the call, which is why views of them can be returned. A second call
  // overwrites them, so a report sanitises once and passes the same views to the probe lines and
  // the records.
  sanitiseInto(sanitisedClassName, className);
  sanitiseInto(sanitisedFunctionName, functionName);
  sanitiseInto(sanitisedInformation, information);
  return CallerTexts{TextAccess::view(sanitisedClassName), TextAccess::view(sanitisedFunctionName),
                     TextAccess::view(sanitisedInformation)};
}

std::string_view markText(ZEMAPCSTrackerMark mark) {
  const int value = mark;
  // Both ends are tested as an int, because the value is about to index the table of mark texts.
  if (value < 0 || value > 2) {
    return text::kUnknownMark;
  }
  return PCSMarkTexts[value];
}

void appendGroupLabel(KORUnicodeString& out, int group) {
  const text::GroupLabelParts& label = text::kGroupLabels[group - 1];
  TextAccess::append(out, text::kLabelStart);
  TextAccess::append(out, label.family);
  TextAccess::append(out, label.word);  // empty for a group without one
}

ProbeLine::ProbeLine(bool memoryFamily, std::string_view mark, const CallerTexts& texts,
                     std::string_view pattern, std::initializer_list<std::uint64_t> figures) {
  static_assert(std::tuple_size_v<decltype(pieces_)> <= kMaxTextPieces);
  const auto add = [this](std::string_view piece) { pieces_[count_++] = piece; };
  // The pieces up to the separator after the information are the twelve that kLeadPieces counts;
  // adding one here means raising it.
  add(text::kLabelStart);
  add(memoryFamily ? text::kMemoryFamily : text::kTimeFamily);
  add(text::kProbeLabelEnd);
  add(PCSFieldSeparator);
  add(mark);
  add(PCSFieldSeparator);
  add(texts.className);
  add(text::kClassFunctionSeparator);
  add(texts.functionName);
  add(PCSFieldSeparator);
  add(texts.information);
  add(PCSFieldSeparator);
  const std::uint64_t* figure = figures.begin();
  // Each round adds the text before a figure mark and then the figure, and searches the shortened
  // pattern again. A pattern with two marks and one figure, 7, prints 7 at the first mark and 0 at
  // the second; figures without a mark are ignored.
  for (std::size_t at = pattern.find(text::kPatternFigure), used = 0;
       at != std::string_view::npos && used < kMaxProbeFigures;
       at = pattern.find(text::kPatternFigure), ++used) {
    add(pattern.substr(0, at));
    // Stored in the member first, because the piece added next is a view that must outlive this
    // round.
    decimals_[used] = Decimal(figure != figures.end() ? *figure++ : 0);
    add(decimals_[used].view());
    // Drops the text just added and the one-character mark after it.
    pattern.remove_prefix(at + 1);
  }
  // The rest goes out as it stands, even when empty; a fifth mark would be printed literally.
  add(pattern);
}

void composeProbeLine(KORUnicodeString& out, bool memoryFamily, std::string_view mark,
                      const CallerTexts& texts, std::string_view pattern,
                      std::initializer_list<std::uint64_t> figures) {
  const ProbeLine line(memoryFamily, mark, texts, pattern, figures);
  TextAccess::assignJoined(out, line.text().pieces, line.text().count);
}

void composeRecordLead(KORUnicodeString& lead, const RecordFields& fields) {
  // Starts with a separator and ends without one, so that it fits between a group label and values
  // that each bring their own separator.
  const std::string_view pieces[] = {PCSFieldSeparator,
                                     modeTag(fields.mode),
                                     PCSFieldSeparator,
                                     fields.reference,
                                     PCSFieldSeparator,
                                     fields.mark,
                                     PCSFieldSeparator,
                                     fields.caller.className,
                                     text::kClassFunctionSeparator,
                                     fields.caller.functionName,
                                     PCSFieldSeparator,
                                     fields.caller.information};
  TextAccess::assignJoined(lead, pieces, sizeof pieces / sizeof pieces[0]);
}

void composeRecord(KORUnicodeString& out, int group, std::string_view lead,
                   const RecordFields& fields) {
  const RecordPieces record(group, lead, fields);
  TextAccess::assignJoined(out, record.text().pieces, record.text().count);
}

void composeHeaderRecord(KORUnicodeString& out, int index) {
  std::string_view classAndFunction[2] = {text::kClassTitle, text::kFunctionTitle};
  if (index == 0) {
    TextAccess::clear(out);
    TextAccess::append(out, text::kMetricTitle);
    appendField(out, text::kModeTitle);
    appendField(out, text::kReferenceTitle);
    appendField(out, text::kMarkTitle);
    appendField(out, text::kClassTitle);
    TextAccess::append(out, text::kClassFunctionSeparator);
    TextAccess::append(out, text::kFunctionTitle);
    for (int i = 0; i < text::kColumnHeaderInformationCount; ++i) {
      appendField(out, text::kInformationTitle);
    }
    return;
  }
  constexpr Mode kHeaderModes[] = {Mode::Abs, Mode::Ref, Mode::Rel, Mode::Chn};
  // With nine groups, index 1 gives "Abs:" group 1, index 10 gives (10 - 1) / 9 = 1, "Ref:" group
  // 1, and index 36 gives 35 / 9 = 3 and 35 % 9 + 1 = 9, "Chn:" group 9. An index above 36 would
  // read past kHeaderModes.
  const Mode mode = kHeaderModes[(index - 1) / kGroupCount];
  const int group = (index - 1) % kGroupCount + 1;
  const std::string_view reference =
      mode == Mode::Abs ? text::kAbsReferenceTitle : text::kReferenceTitle;
  appendLead(out, group, modeTag(mode), reference, text::kMarkTitle, classAndFunction,
             text::kHeaderInformation);
  const GroupColumns& columns = kGroupColumns[static_cast<std::size_t>(group - 1)];
  for (std::size_t c = 0; c < columns.count; ++c) {
    const int metric = columns.metrics[c];
    if (metric == kStartTimeText) {
      appendField(out, text::kStartTimeTitle);
    } else {
      const MetricInfo& info = kMetrics[static_cast<std::size_t>(metric)];
      // "Ref:", "Rel:" and "Chn:" share one title per metric; "Abs:" has its own.
      appendField(out, mode == Mode::Abs ? info.title : info.otherTitle);
    }
  }
}

// Reads the module's state as it stands, so a report must update the text forms, and for "Ref:"
// the reference index text, before calling this.
void writeRecords(int level, Mode mode, ZEMAPCSTrackerMark mark, const CallerTexts& texts,
                  const ThreadFigures* thread) {
  const RecordFields fields{mode,
                            mode == Mode::Abs ? TextAccess::view(PCSAbsReferenceText)
                                              : TextAccess::view(TrackerAccess::referenceIndexText()),
                            markText(mark),
                            texts,
                            TextAccess::view(TrackerAccess::startProcessTimeText()),
                            _CUS_};
  // Composed once for all nine groups. The loop holds a view of this buffer, so nothing may write
  // to it until the last group is out.
  composeRecordLead(recordLeadBuffer, fields);
  const std::string_view lead = TextAccess::view(recordLeadBuffer);
  for (int group = 1; group <= kGroupCount; ++group) {
    // In its pieces: the channel copies them once, into the report's batch.
    const RecordPieces record(group, lead, fields);
    emitFramedWhole(DetailedTracePCS, kDetailedPrefix, level, record.text());
  }
  // Comes after the nine groups and reuses the reference and mark of their fields, so its lead
  // agrees with theirs.
  if (thread != nullptr) {
    composeThreadRecord(recordBuffer, mode, fields.reference, fields.mark, texts, *thread);
    writeDetailed(level, recordBuffer);
  }
}

void writeHeaderRecords(int level) {
  for (int index = 0; index < kHeaderRecordCount; ++index) {
    // The same buffer serves every index, so each record has to be emitted before the next is
    // composed.
    composeHeaderRecord(recordBuffer, index);
    writeDetailed(level, recordBuffer);
  }
}

}  // namespace zema
