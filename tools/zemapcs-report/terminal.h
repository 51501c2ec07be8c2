// What the tool asks of the terminal it runs in: whether a standard stream
// is one, and how wide it is. One file per platform: terminal_posix.cpp,
// terminal_windows.cpp.
#pragma once

#include <cstddef>
#include <optional>

namespace zemapcs_report {

enum class StandardStream { Input, Output, Error };

bool is_terminal(StandardStream stream);

// The width of the terminal on standard output, in columns: COLUMNS when
// it holds a number, else what the terminal says; nullopt when standard
// output is no terminal or neither tells.
std::optional<std::size_t> terminal_columns();

}  // namespace zemapcs_report
