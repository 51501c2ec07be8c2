#include "ZEMACommon/tracker/RecordLayout.h"

#include <charconv>

#include "ZEMACommon/channels/Channels.h"
#include "ZEMACommon/sampling/MetricStores.h"
#include "ZEMACommon/tracker/TrackerState.h"

namespace zema {

// Module-wide buffers, built at load (Module.cpp): records are composed in
// place, so a warm report allocates nothing.
extern KORUnicodeString recordBuffer;
extern KORUnicodeString sanitisedClassName;
extern KORUnicodeString sanitisedFunctionName;
extern KORUnicodeString sanitisedInformation;

namespace {

constexpr char kStartTimeTitle[] = "Start process Time(UTC)";

struct GroupLabel {
  const KORUnicodeString RecordLabels::*family;
  const KORUnicodeString RecordLabels::*word;  // nullptr: none
};

constexpr GroupLabel kGroupLabels[kGroupCount] = {
    {&RecordLabels::time, nullptr},        {&RecordLabels::process, &RecordLabels::page},
    {&RecordLabels::process, &RecordLabels::quota}, {&RecordLabels::process, &RecordLabels::set},
    {&RecordLabels::memory, &RecordLabels::load},   {&RecordLabels::memory, &RecordLabels::commit},
    {&RecordLabels::memory, &RecordLabels::sys},    {&RecordLabels::memory, &RecordLabels::kernel},
    {&RecordLabels::memory, &RecordLabels::count},
};

constexpr int kStartTimeColumn = -1;
constexpr std::size_t kMaxColumns = 7;

// The value columns of a group, in order: catalogue indices, or
// kStartTimeColumn for the start-time text that opens group 1.
struct GroupColumns {
  std::size_t count = 0;
  std::array<int, kMaxColumns> metrics{};
};

constexpr GroupColumns columnsOf(int group) {
  GroupColumns columns;
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    if (kMetrics[i].group == group) {
      const auto column = static_cast<std::size_t>(kMetrics[i].column);
      columns.metrics[column - 1] = static_cast<int>(i);
      columns.count = column > columns.count ? column : columns.count;
    }
  }
  if (group == 1) {
    columns.metrics[0] = kStartTimeColumn;
  }
  return columns;
}

constexpr std::array<GroupColumns, kGroupCount> kGroupColumns = {
    columnsOf(1), columnsOf(2), columnsOf(3), columnsOf(4), columnsOf(5),
    columnsOf(6), columnsOf(7), columnsOf(8), columnsOf(9)};

static_assert(kGroupColumns[0].count == 4 && kGroupColumns[4].count == 7 &&
              kGroupColumns[8].count == 3);

std::string_view modeTag(Mode mode) {
  switch (mode) {
    case Mode::Abs:
      return PCSRecordLabels.abs.View();
    case Mode::Ref:
      return PCSRecordLabels.ref.View();
    case Mode::Rel:
      return PCSRecordLabels.rel.View();
    case Mode::Chn:
      return PCSRecordLabels.chn.View();
  }
  return {};
}

void sanitiseInto(KORUnicodeString& target, const char* text) {
  target.Assign(text != nullptr ? std::string_view(text) : std::string_view());
  target.ReplaceAll(KORUnicodeString(PCSFieldSeparator), PCSSeparatorSubstitute);
}

void appendField(KORUnicodeString& out, std::string_view field) {
  out.Append(PCSFieldSeparator);
  out.Append(field);
}

// Fields 1 to 6 of every record.
void appendLead(KORUnicodeString& out, int group, std::string_view mode, std::string_view reference,
                std::string_view mark, std::string_view classAndFunction[2],
                std::string_view information) {
  out.Clear();
  appendGroupLabel(out, group);
  appendField(out, mode);
  appendField(out, reference);
  appendField(out, mark);
  appendField(out, classAndFunction[0]);
  out.Append(":");
  out.Append(classAndFunction[1]);
  appendField(out, information);
}

void writeDetailed(int level, const KORUnicodeString& record) {
  emitFramed(DetailedTracePCS, kDetailedPrefix, level, record.View());
}

}  // namespace

CallerTexts sanitiseCallerTexts(const char* className, const char* functionName,
                                const char* information) {
  sanitiseInto(sanitisedClassName, className);
  sanitiseInto(sanitisedFunctionName, functionName);
  sanitiseInto(sanitisedInformation, information);
  return CallerTexts{sanitisedClassName.View(), sanitisedFunctionName.View(),
                     sanitisedInformation.View()};
}

std::string_view markText(ZEMAPCSTrackerMark mark) {
  const int value = mark;
  if (value < 0 || value > 2) {
    return "?";
  }
  return PCSMarkTexts[value];
}

void appendGroupLabel(KORUnicodeString& out, int group) {
  const GroupLabel& label = kGroupLabels[group - 1];
  out.Append(PCSRecordLabels.labelStart.View());
  out.Append((PCSRecordLabels.*label.family).View());
  if (label.word != nullptr) {
    out.Append((PCSRecordLabels.*label.word).View());
  }
}

void appendProbeLead(KORUnicodeString& out, bool memoryFamily, std::string_view mark,
                     const CallerTexts& texts) {
  out.Clear();
  out.Append(PCSRecordLabels.labelStart.View());
  out.Append(memoryFamily ? PCSRecordLabels.memory.View() : PCSRecordLabels.time.View());
  out.Append(":");
  appendField(out, mark);
  appendField(out, texts.className);
  out.Append(":");
  out.Append(texts.functionName);
  appendField(out, texts.information);
  out.Append(PCSFieldSeparator);
}

void appendDecimal(KORUnicodeString& out, std::uint64_t value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.Append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

void composeRecord(KORUnicodeString& out, int group, Mode mode, std::string_view mark,
                   const CallerTexts& texts) {
  const std::string_view reference = mode == Mode::Abs
                                         ? PCSAbsReferenceText.View()
                                         : TrackerAccess::referenceIndexText().View();
  std::string_view classAndFunction[2] = {texts.className, texts.functionName};
  appendLead(out, group, modeTag(mode), reference, mark, classAndFunction, texts.information);
  const GroupColumns& columns = kGroupColumns[static_cast<std::size_t>(group - 1)];
  for (std::size_t c = 0; c < columns.count; ++c) {
    const int metric = columns.metrics[c];
    appendField(out, metric == kStartTimeColumn
                         ? TrackerAccess::startProcessTimeText().View()
                         : _CUS_[static_cast<std::size_t>(metric)].View());
  }
}

void composeHeaderRecord(KORUnicodeString& out, int index) {
  std::string_view classAndFunction[2] = {"ClassName", "FunctionName"};
  if (index == 0) {
    out.Clear();
    out.Append("Metric");
    appendField(out, "Mode");
    appendField(out, "Reference Index");
    appendField(out, "=>In | <=Out");
    appendField(out, "ClassName:FunctionName");
    for (int i = 0; i < 8; ++i) {
      appendField(out, "Information");
    }
    return;
  }
  constexpr Mode kHeaderModes[] = {Mode::Abs, Mode::Ref, Mode::Rel, Mode::Chn};
  const Mode mode = kHeaderModes[(index - 1) / kGroupCount];
  const int group = (index - 1) % kGroupCount + 1;
  appendLead(out, group, modeTag(mode), mode == Mode::Abs ? "Reference Index 0" : "Reference Index",
             "=>In | <=Out", classAndFunction, "Header");
  const GroupColumns& columns = kGroupColumns[static_cast<std::size_t>(group - 1)];
  for (std::size_t c = 0; c < columns.count; ++c) {
    const int metric = columns.metrics[c];
    if (metric == kStartTimeColumn) {
      appendField(out, kStartTimeTitle);
    } else {
      const MetricInfo& info = kMetrics[static_cast<std::size_t>(metric)];
      appendField(out, mode == Mode::Abs ? info.title : info.otherTitle);
    }
  }
}

void writeRecords(int level, Mode mode, ZEMAPCSTrackerMark mark, const CallerTexts& texts) {
  const std::string_view markField = markText(mark);
  for (int group = 1; group <= kGroupCount; ++group) {
    composeRecord(recordBuffer, group, mode, markField, texts);
    writeDetailed(level, recordBuffer);
  }
}

void writeHeaderRecords(int level) {
  for (int index = 0; index < kHeaderRecordCount; ++index) {
    composeHeaderRecord(recordBuffer, index);
    writeDetailed(level, recordBuffer);
  }
}

}  // namespace zema
