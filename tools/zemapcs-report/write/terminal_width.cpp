/*
 * Takes the width of the text output from COLUMNS, or kPlainWidth when that cannot be used.
 */
#include "write/terminal_width.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zemapcs_report {
namespace {

bool standard_output_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace

std::size_t output_width() {
  if (!standard_output_is_terminal()) return kPlainWidth;
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr || *columns == '\0') return kPlainWidth;
  char* end = nullptr;
  const unsigned long width = std::strtoul(columns, &end, 10);
  // The whole value must be a number from kMinWidth to 10000: "80x" stops at the x, and "-1" wraps
  // to a huge number, so both give kPlainWidth.
  if (*end != '\0' || width < kMinWidth || width > 10000) return kPlainWidth;
  return width;
}

}  // namespace zemapcs_report
