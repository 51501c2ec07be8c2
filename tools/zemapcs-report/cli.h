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

// What a usage error prints on standard error: the error, and where the
// help is ("zemapcs-report: ERROR\nTry 'zemapcs-report --help' for more.\n").
std::string usage_error_text(const std::string& error);

// The manual page zemapcs-report(1), in roff (man(7)), from the same table
// of options as usage_text(); the tool prints it for --generate-man.
std::string man_page();

// The option that prints man_page(); not in the help text.
inline constexpr const char* kGenerateManOption = "--generate-man";

}  // namespace zemapcs_report
