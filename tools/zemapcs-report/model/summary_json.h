// One run's summary as a small JSON file, read back (write/summary_json.h
// writes it): the step tree with its figures
// and the peaks, so a baseline can be kept in place of its trace.
//
//   {"format":"zemapcs-summary","version":1,"label":"a.txt",
//    "peaks":{"peak-working-set":70,...},
//    "steps":[{"thread":"","path":["Host:Load"],"count":1,"working-set":30,...}]}
//
// Several runs are a JSON list of such objects, one a run, in order.
//
// Figures are integers in the units of Measure; an unknown figure is left
// out. Names are written as UTF-8 (bytes that are not become U+FFFD).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_steps.h"

namespace zemapcs_report {

inline constexpr std::string_view kSummaryFormat = "zemapcs-summary";
inline constexpr int kSummaryVersion = 1;

// Limits on a summary file read back; a file past one is refused.
inline constexpr std::size_t kMaxSummaryBytes = 64u << 20;
inline constexpr std::size_t kMaxSummarySteps = 100000;
inline constexpr std::size_t kMaxSummaryDepth = 256;    // names in a path
inline constexpr std::size_t kMaxSummaryNameBytes = 4096;
inline constexpr std::size_t kMaxJsonNesting = 16;     // brackets inside each other
inline constexpr std::size_t kMaxSummaryRuns = 1000;   // in a list of runs

// True when `head` (the first bytes of a file) begins like a summary file:
// "{" after white space (and, for several runs, a "[" before it), and the
// format's name near the start.
bool looks_like_summary_json(std::string_view head);

// The run in `text`; nullopt with `error` set to the reason when the text
// is not a summary of a known version, is cut short, or breaks a limit.
std::optional<RunSteps> read_summary_json(std::string_view text, std::string& error);

// Every run in `text`: one for a summary object, each of a list in order;
// nullopt with `error` as read_summary_json() gives it (prefixed by the
// run's number in a list), or when a list is empty or holds too many.
std::optional<std::vector<RunSteps>> read_summary_runs(std::string_view text, std::string& error);

}  // namespace zemapcs_report
