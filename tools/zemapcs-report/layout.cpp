/*
 * Keeps the trace's fixed texts in constant tables and translates between them and the Group, Mode
 * and Mark enums. Going from enum to text is a direct array index, so the order of the rows must
 * match the order of the enumerators. Going back is a linear search that casts the matching
 * position to the enum and so relies on the same order. The returned views point at string
 * literals and stay valid for the whole run.
 */
#include "layout.h"

#include <array>

namespace zemapcs_report {
namespace {

struct GroupInfo {
  std::string_view label;
  std::string_view name;
  std::array<std::string_view, kMaxValues> titles;
  // Bounds the lookups in value_title, so it must equal the number of titles listed; slots of
  // `titles` past it are empty views.
  std::size_t value_count;
};

// Titles of the "Abs:" header records; the other modes differ in two titles
// (see value_title).
constexpr std::array<GroupInfo, kGroupCount> kGroups{{
    {":Time", "Time",
     {"Start process Time(UTC)", "Kernel Time(s)", "User Time(s)", "Elapsed Time(s)"},
     4},
    {":ProcessPage:", "ProcessPage",
     {"PageFaultCount(Number)", "PagefileUsage(MB)", "PeakPagefileUsage(MB)"},
     3},
    {":ProcessQuota:", "ProcessQuota",
     {"QuotaPagedPoolUsage(MB)", "QuotaPeakPagedPoolUsage(MB)", "QuotaNonPagedPoolUsage(MB)",
      "QuotaPeakNonPagedPoolUsage(MB)"},
     4},
    {":ProcessSet:", "ProcessSet",
     {"PeakWorkingSetSize(MB)", "WorkingSetSize(MB)", "PrivateUsage(MB)"},
     3},
    {":MemoryLoad:", "MemoryLoad",
     {"MemoryLoad(%)", "TotalPhys(MB)", "AvailPhys(MB)", "TotalPageFile(MB)", "AvailPageFile(MB)",
      "TotalVirtual(MB)", "AvailVirtual(MB)"},
     7},
    {":MemoryCommit:", "MemoryCommit",
     {"CommitTotal(PageNumber)", "CommitLimit(PageNumber)", "CommitPeak(PageNumber)"},
     3},
    {":MemorySys:", "MemorySys",
     {"PhysicalTotal(MB/Page)", "PhysicalAvailable(MB/Page)", "SystemCache(MB)"},
     3},
    {":MemoryKernel:", "MemoryKernel",
     {"KernelTotal(MB/Page)", "KernelPaged(MB)", "KernelNonpaged(MB)", "PageSize(KB)"},
     4},
    {":MemoryCount:", "MemoryCount",
     {"ProcessCount(Number)", "ThreadCount(Number)", "HandleCount(Number)"},
     3},
}};

// Each tag must end in its colon, because mode_name cuts off the last character whatever it is.
constexpr std::array<std::string_view, kModeCount> kModeTags{"Abs:", "Chn:", "Rel:", "Ref:"};
constexpr std::array<std::string_view, kMarkCount> kMarkTexts{"|", "=>", "<=", "?"};

const GroupInfo& info(Group group) { return kGroups[static_cast<std::size_t>(group)]; }

}  // namespace

std::string_view group_label(Group group) { return info(group).label; }
std::string_view group_name(Group group) { return info(group).name; }
std::size_t group_value_count(Group group) { return info(group).value_count; }

std::string_view value_title(Group group, Mode mode, std::size_t index) {
  // An index past the group's values gives an empty title: index 3 of ProcessPage, which has 3
  // values, stops here.
  if (index >= info(group).value_count) return {};
  if (mode != Mode::Abs) {
    // The "Ref:", "Rel:" and "Chn:" headers spell two titles differently.
    if (group == Group::ProcessPage && index == 2) return "PeakPagefileUsage";
    if (group == Group::MemorySys && index == 1) return "PhysicalAvailable(MB)";
  }
  return info(group).titles[index];
}

std::string_view mode_tag(Mode mode) { return kModeTags[static_cast<std::size_t>(mode)]; }

std::string_view mode_name(Mode mode) {
  std::string_view tag = mode_tag(mode);
  // "Abs:" has 4 characters, so the first 3 are kept: "Abs".
  return tag.substr(0, tag.size() - 1);
}

std::string_view mark_text(Mark mark) { return kMarkTexts[static_cast<std::size_t>(mark)]; }

std::optional<Group> group_from_label(std::string_view label) {
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    // The whole label must match, colons included: ":Time" is found but ":Time:" is not, while the
    // other labels need their closing colon.
    if (kGroups[i].label == label) return static_cast<Group>(i);
  }
  return std::nullopt;
}

std::optional<Mode> mode_from_tag(std::string_view tag) {
  for (std::size_t i = 0; i < kModeTags.size(); ++i) {
    if (kModeTags[i] == tag) return static_cast<Mode>(i);
  }
  return std::nullopt;
}

std::optional<Mark> mark_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kMarkTexts.size(); ++i) {
    if (kMarkTexts[i] == text) return static_cast<Mark>(i);
  }
  return std::nullopt;
}

}  // namespace zemapcs_report
