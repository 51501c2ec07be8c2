// A line's text as it streams in, with every field (a run of bytes between
// two ",") kept to kMaxFieldBytes: a caller text can be as long as the
// caller likes, and a record that holds one is still read, its text cut.
// Memory stays flat however long the line: a longer field keeps its first
// kMaxFieldBytes (ending on a whole UTF-8 sequence) and then kCutMarker,
// and the rest of it is dropped as it arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemapcs_report {

inline constexpr std::size_t kMaxFieldBytes = std::size_t{64} * 1024;
inline constexpr std::string_view kCutMarker = "\xE2\x80\xA6";  // "…"

class BoundedLine {
 public:
  void clear();
  // Appends `piece`; a field is cut once it passes kMaxFieldBytes and the
  // marker's length, so a text that was cut already passes through as it is.
  void append(std::string_view piece);
  // Drops the first `bytes` (the field being read stays as it is).
  void erase_front(std::size_t bytes) { text_.erase(0, bytes); }

  const std::string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  void append_field_bytes(std::string_view bytes);

  std::string text_;
  std::size_t field_bytes_ = 0;  // of the field being read, as kept
  bool cutting_ = false;         // the field being read was cut: drop until ","
};

}  // namespace zemapcs_report
