// The command line: one table of options, which both CLI11 (the parser)
// and the help text are made from. Every option takes its value as
// "--opt VALUE" or "--opt=VALUE".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report.h"

namespace zemapcs_report {

// Parses the command line (without argv[0]). On failure returns nullopt and
// sets `error`; `help` is set for --help (and -h).
std::optional<ReportOptions> parse_command_line(const std::vector<std::string>& args,
                                                std::string& error, bool& help);

// The --help text: synopsis, options and exit statuses.
std::string usage_text();

}  // namespace zemapcs_report
