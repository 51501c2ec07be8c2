// A view of a plain text that may be absent.
#pragma once

#include <string_view>

namespace zema {

// The text, or an empty view for nullptr.
inline std::string_view viewOf(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace zema
