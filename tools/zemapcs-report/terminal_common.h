// The part of terminal_columns() every platform shares.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>

namespace zemapcs_report {

// COLUMNS as a width, when it holds a plain number from 1 to 10000.
inline std::optional<std::size_t> columns_from_environment() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 10000) return std::nullopt;
  return static_cast<std::size_t>(value);
}

}  // namespace zemapcs_report
