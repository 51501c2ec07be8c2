// How wide the text output may be: the terminal's width (COLUMNS) when
// standard output is a terminal, else kPlainWidth.
#pragma once

#include <cstddef>

namespace zemapcs_report {

inline constexpr std::size_t kPlainWidth = 120;
inline constexpr std::size_t kMinWidth = 40;

std::size_t output_width();

}  // namespace zemapcs_report
