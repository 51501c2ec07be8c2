// The trace layout as the report reads it: group labels, mode tags, mark
// texts and the column titles of every group, all taken from the library's
// trace texts and metric catalogue (header-only; the tool does not link the
// library). The tool knows them itself, so a trace without its header
// records reads the same as one with them.
#pragma once

#include <optional>
#include <string_view>

#include "ZEMACommon/TraceTexts.h"
#include "ZEMACommon/sampling/Metrics.h"
#include "read/trace_types.h"

namespace zemapcs_report {

static_assert(kGroupCount == static_cast<std::size_t>(zema::text::kGroupCount));

// ":Time", ":ProcessPage:", ... as they follow the channel prefix.
std::string_view group_label(Group group);
// "Time", "ProcessPage", ...: the label without its colons (file names).
std::string_view group_name(Group group);
// 4 for the Time group, 7 for MemoryLoad, 3 or 4 for the others.
std::size_t group_value_count(Group group);
// Column title of value `index` (0-based) of `group` in records of `mode`.
std::string_view value_title(Group group, Mode mode, std::size_t index);

// "Abs:", "Chn:", "Rel:", "Ref:".
std::string_view mode_tag(Mode mode);
// "Abs", "Chn", ...: the tag without its colon (file names).
std::string_view mode_name(Mode mode);
std::string_view mark_text(Mark mark);

std::optional<Group> group_from_label(std::string_view label);
std::optional<Mode> mode_from_tag(std::string_view tag);
std::optional<Mark> mark_from_text(std::string_view text);

// The group that prints `metric`, and its value column there (0-based).
constexpr Group group_of(zema::Metric metric) {
  return static_cast<Group>(zema::kMetrics[zema::indexOf(metric)].group - 1);
}
constexpr std::size_t value_column(zema::Metric metric) {
  return static_cast<std::size_t>(zema::kMetrics[zema::indexOf(metric)].column - 1);
}

// Value columns that the report reads by position.
namespace column {
using zema::Metric;
inline constexpr std::size_t kStartDate = zema::text::kStartTimeColumn - 1;      // Time
inline constexpr std::size_t kKernelTime = value_column(Metric::CPU_KernelTime);  // whole seconds
inline constexpr std::size_t kUserTime = value_column(Metric::CPU_UserTime);      // whole seconds
inline constexpr std::size_t kElapsedTime = value_column(Metric::ElapsedTime);    // whole seconds
inline constexpr std::size_t kPageFaults = value_column(Metric::PageFaultCount);  // count
inline constexpr std::size_t kPeakWorkingSet = value_column(Metric::PeakWorkingSetSize);  // MB
inline constexpr std::size_t kWorkingSet = value_column(Metric::WorkingSetSize);          // MB
inline constexpr std::size_t kPrivateUsage = value_column(Metric::PrivateUsage);          // MB
inline constexpr std::size_t kMemoryLoad = value_column(Metric::Sys_MemoryLoad);          // percent
inline constexpr std::size_t kCommitTotal = value_column(Metric::CommitTotal);            // pages

// The report reads each of these in the group named here.
static_assert(zema::text::kStartTimeGroup - 1 == static_cast<int>(Group::Time));
static_assert(group_of(Metric::CPU_KernelTime) == Group::Time &&
              group_of(Metric::CPU_UserTime) == Group::Time &&
              group_of(Metric::ElapsedTime) == Group::Time);
static_assert(group_of(Metric::PageFaultCount) == Group::ProcessPage);
static_assert(group_of(Metric::PeakWorkingSetSize) == Group::ProcessSet &&
              group_of(Metric::WorkingSetSize) == Group::ProcessSet &&
              group_of(Metric::PrivateUsage) == Group::ProcessSet);
static_assert(group_of(Metric::Sys_MemoryLoad) == Group::MemoryLoad);
static_assert(group_of(Metric::CommitTotal) == Group::MemoryCommit);
}  // namespace column

}  // namespace zemapcs_report
