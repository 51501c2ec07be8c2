// POSIX: isatty() and the TIOCGWINSZ request.
#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal_common.h"

namespace zemapcs_report {

bool is_terminal(StandardStream stream) {
  switch (stream) {
    // isatty() returns 1 for a terminal and 0 otherwise, errors included, so a closed descriptor
    // counts as no terminal.
    case StandardStream::Input: return isatty(STDIN_FILENO) == 1;
    case StandardStream::Output: return isatty(STDOUT_FILENO) == 1;
    case StandardStream::Error: return isatty(STDERR_FILENO) == 1;
  }
  return false;
}

std::optional<std::size_t> terminal_columns() {
  if (!is_terminal(StandardStream::Output)) return std::nullopt;
  if (auto columns = columns_from_environment()) return columns;
  winsize size{};
  // A terminal may accept the request and still report 0 columns; that counts as unknown.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

}  // namespace zemapcs_report
