/*
 * Builds the tables of labels, tags, mark texts and column titles at compile time from the
 * library's constants, and looks them up both ways: from enumerator to text by index, from text to
 * enumerator by a search for an exact match. The enumerators are therefore table indexes, and
 * reordering Group, Mode or Mark means reordering its table. The library counts groups and columns
 * from 1, the tables from 0. Labels are views into static tables and stay valid for the whole run.
 */
#include "read/layout.h"

#include <array>

#include "read/byte_words.h"

namespace zemapcs_report {
namespace {

namespace trace_text = zema::text;
using trace_text::kStartTimeColumn;
using trace_text::kStartTimeGroup;

// Room for the label start, family and word together; a longer label would write past the array,
// which fails to compile in a constant expression.
constexpr std::size_t kMaxLabelLength = 24;

// The label is joined from pieces, so its characters are stored here; label() is a view into this
// object and lives no longer than it.
struct GroupInfo {
  std::array<char, kMaxLabelLength> label_chars{};
  std::size_t label_length = 0;
  std::size_t value_count = 0;
  // Titles of value columns in "Abs:" header records and in the others.
  std::array<std::string_view, kMaxValues> titles{};
  std::array<std::string_view, kMaxValues> other_titles{};

  constexpr void append(std::string_view piece) {
    for (char c : piece) label_chars[label_length++] = c;
  }
  constexpr void set_column(int column, std::string_view title, std::string_view other_title) {
    const auto index = static_cast<std::size_t>(column - 1);
    titles[index] = title;
    other_titles[index] = other_title;
    // The highest column set so far, whatever the order: column 4 and then column 2 leave the
    // count at 4.
    value_count = index + 1 > value_count ? index + 1 : value_count;
  }
  constexpr std::string_view label() const { return {label_chars.data(), label_length}; }
};

constexpr GroupInfo group_info(int group) {
  GroupInfo info;
  const trace_text::GroupLabelParts& parts = trace_text::kGroupLabels[group - 1];
  info.append(trace_text::kLabelStart);
  info.append(parts.family);
  info.append(parts.word);
  // The start time's column is not taken from the metric loop below, so it is set by itself.
  if (group == kStartTimeGroup) {
    info.set_column(kStartTimeColumn, trace_text::kStartTimeTitle, trace_text::kStartTimeTitle);
  }
  for (const zema::MetricInfo& metric : zema::kMetrics) {
    if (metric.group == group) info.set_column(metric.column, metric.title, metric.otherTitle);
  }
  return info;
}

// group_info(g) stands at index g - 1, the value of its Group. An entry left out would not stop
// the build but leave an empty label and no values.
constexpr std::array<GroupInfo, kGroupCount> kGroups{
    group_info(1), group_info(2), group_info(3), group_info(4), group_info(5),
    group_info(6), group_info(7), group_info(8), group_info(9)};

// In the order of Mode and Mark.
constexpr std::array<std::string_view, kModeCount> kModeTags{
    trace_text::kAbsTag, trace_text::kChnTag, trace_text::kRelTag, trace_text::kRefTag};
// The unknown mark's text is an entry of its own: a line that carries it parses, while a text
// outside this table is refused.
constexpr std::array<std::string_view, kMarkCount> kMarkTexts{
    PCSMarkTexts[0], PCSMarkTexts[1], PCSMarkTexts[2], trace_text::kUnknownMark};

const GroupInfo& info(Group group) { return kGroups[static_cast<std::size_t>(group)]; }

// Equal texts; most of the texts compared while reading differ in their
// length, and the rest are a word or two, compared without a call.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && byte_words::equal_bytes(a.data(), b.data(), a.size());
}

}  // namespace

std::string_view group_label(Group group) { return info(group).label(); }

std::string_view group_name(Group group) {
  std::string_view name = group_label(group).substr(trace_text::kLabelStart.size());
  // Not every label ends in a colon: ":ProcessPage:" loses one at each end, ":Time" only the
  // first.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return name;
}

std::size_t group_value_count(Group group) { return info(group).value_count; }

std::string_view value_title(Group group, Mode mode, std::size_t index) {
  if (index >= info(group).value_count) return {};
  // Chn, Rel and Ref records share the second set of titles.
  return mode == Mode::Abs ? info(group).titles[index] : info(group).other_titles[index];
}

std::string_view mode_tag(Mode mode) { return kModeTags[static_cast<std::size_t>(mode)]; }

std::string_view mode_name(Mode mode) {
  std::string_view tag = mode_tag(mode);
  // Drops the last character untested, so each tag must end in its colon: "Abs:" gives "Abs".
  return tag.substr(0, tag.size() - 1);
}

std::string_view mark_text(Mark mark) { return kMarkTexts[static_cast<std::size_t>(mark)]; }

// No match is not yet an error: parse_labelled() goes on to try the start, probe and thread lines.
std::optional<Group> group_from_label(std::string_view label) {
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    if (same_text(kGroups[i].label(), label)) return static_cast<Group>(i);
  }
  return std::nullopt;
}

std::optional<Mode> mode_from_tag(std::string_view tag) {
  for (std::size_t i = 0; i < kModeTags.size(); ++i) {
    // The colon is part of the comparison, so "Abs" alone is no mode.
    if (same_text(kModeTags[i], tag)) return static_cast<Mode>(i);
  }
  return std::nullopt;
}

std::optional<Mark> mark_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kMarkTexts.size(); ++i) {
    if (same_text(kMarkTexts[i], text)) return static_cast<Mark>(i);
  }
  return std::nullopt;
}

}  // namespace zemapcs_report
