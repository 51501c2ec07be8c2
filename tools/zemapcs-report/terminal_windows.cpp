// Windows: _isatty() and the console's screen buffer.
#include "terminal.h"

#include <io.h>

#include "ZEMACommon/base/WindowsInclude.h"
#include "terminal_common.h"

namespace zemapcs_report {

bool is_terminal(StandardStream stream) {
  switch (stream) {
    // Descriptors 0, 1 and 2 are the standard streams. _isatty() is nonzero for any character
    // device, so a stream on NUL passes too; the console query below then fails and gives no
    // width.
    case StandardStream::Input: return _isatty(0) != 0;
    case StandardStream::Output: return _isatty(1) != 0;
    case StandardStream::Error: return _isatty(2) != 0;
  }
  return false;
}

std::optional<std::size_t> terminal_columns() {
  if (!is_terminal(StandardStream::Output)) return std::nullopt;
  if (auto columns = columns_from_environment()) return columns;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  return std::nullopt;
}

}  // namespace zemapcs_report
