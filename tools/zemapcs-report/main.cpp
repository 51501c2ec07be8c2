// zemapcs-report: reads traces and renders the library's records as CSV
// files, an HTML page, Chrome trace-event JSON and a text summary. See
// usage_text().
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "report.h"
#include "terminal.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Recognised only as the sole argument; next to others it goes through parse_command_line like
  // the rest.
  if (args.size() == 1 && args[0] == zemapcs_report::kGenerateManOption) {
    std::cout << zemapcs_report::man_page();
    // Flushing first lets a failed write of buffered output show in the exit status.
    return std::cout.flush() ? zemapcs_report::kExitOk : zemapcs_report::kExitFailure;
  }
  std::string error;
  bool help = false;
  auto options = zemapcs_report::parse_command_line(args, error, help);
  // No options means either a help request or a usage error; `help` tells them apart.
  if (!options) {
    if (help) {
      std::cout << zemapcs_report::usage_text();
      return zemapcs_report::kExitOk;
    }
    std::cerr << zemapcs_report::usage_error_text(error);
    return zemapcs_report::kExitUsage;
  }
  using zemapcs_report::StandardStream;
  // A width of 0 stands for "not chosen": the terminal's width is used, or the default when there
  // is none to ask.
  if (options->text_width == 0) {
    options->text_width = zemapcs_report::terminal_columns().value_or(zemapcs_report::kDefaultTextWidth);
  }
  options->input_is_terminal = zemapcs_report::is_terminal(StandardStream::Input);
  options->diagnostics_is_terminal = zemapcs_report::is_terminal(StandardStream::Error);
  return zemapcs_report::run_report(*options, std::cin, std::cout, std::cerr);
}
