// Keeping caller texts to a bounded size: a trace's class, function and
// information texts can be as long as a line, and the report keeps some of
// them for display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zemapcs_report {

// The longest caller text (class, function, information) the report keeps
// for display, in bytes.
inline constexpr std::size_t kMaxKeptTextBytes = 256;

// The first `limit` bytes of `text` at most, ending on a whole UTF-8
// sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// `text` cut to utf8_prefix(text, limit), with "..." when it was cut.
std::string bounded_text(std::string_view text, std::size_t limit = kMaxKeptTextBytes);

// FNV-1a of `text` continuing from `hash`: tells apart texts that were cut
// to the same prefix.
std::uint64_t text_hash(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ULL);

}  // namespace zemapcs_report
