// A view of a plain text that may be absent.
#pragma once

#include <cstddef>
#include <string_view>

namespace zema {

// The text, or an empty view for nullptr.
inline std::string_view viewOf(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// A text in pieces, one after another, none of them owned: a line's text
// handed on as its pieces, so that it is copied once, where it is written.
struct TextPieces {
  const std::string_view* pieces = nullptr;
  std::size_t count = 0;

  std::size_t size() const noexcept {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
      bytes += pieces[i].size();
    }
    return bytes;
  }
};

// The most pieces a channel takes a line's text in as they are; a text in
// more is joined first.
inline constexpr std::size_t kMaxTextPieces = 24;

}  // namespace zema
