// Figures as a person reads them, for the text summary and the HTML page
// (CSV and JSON keep plain numbers, the unit in the column's name).
#pragma once

#include <cstdint>
#include <string>

namespace zemapcs_report {

// A duration in microseconds, scaled: "850 µs", "63.0 ms", "1.24 s",
// "2 min 05 s", "3 h 02 min", three significant digits below a minute.
// `whole_seconds`: the figure is known to the second only ("3 s",
// "2 min 05 s"). Negative durations (a clock set back) keep their sign.
std::string human_duration(std::int64_t micros, bool whole_seconds = false);

// A size in whole MB as the trace gives it: "81 MB", "1210 MB".
std::string human_megabytes(std::int64_t megabytes);

// A size in bytes: one decimal below 10 MB ("3.4 MB", "0.5 MB"), whole MB
// up to 10 GB, then GB with one decimal ("12.5 GB").
std::string human_bytes(std::uint64_t bytes);

}  // namespace zemapcs_report
