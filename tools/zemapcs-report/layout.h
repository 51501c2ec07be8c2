// The fixed texts of the trace layout: group labels, mode tags, mark texts
// and the column titles of every group. The tool knows them itself, so a
// trace without its header records reads the same as one with them.
#pragma once

#include <optional>
#include <string_view>

#include "trace_types.h"

namespace zemapcs_report {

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

// Value columns that the report reads by position.
namespace column {
inline constexpr std::size_t kStartDate = 0;        // Time
inline constexpr std::size_t kKernelTime = 1;       // Time, whole seconds
inline constexpr std::size_t kUserTime = 2;         // Time, whole seconds
inline constexpr std::size_t kElapsedTime = 3;      // Time, whole seconds
inline constexpr std::size_t kPageFaults = 0;       // ProcessPage, count
inline constexpr std::size_t kPeakWorkingSet = 0;   // ProcessSet, whole MB
inline constexpr std::size_t kWorkingSet = 1;       // ProcessSet, whole MB
inline constexpr std::size_t kPrivateUsage = 2;     // ProcessSet, whole MB
inline constexpr std::size_t kMemoryLoad = 0;       // MemoryLoad, percent
inline constexpr std::size_t kCommitTotal = 0;      // MemoryCommit, pages
}  // namespace column

}  // namespace zemapcs_report
