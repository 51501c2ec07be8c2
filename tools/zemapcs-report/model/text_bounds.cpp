/*
 * Cuts texts to a byte limit without splitting a UTF-8 sequence, and hashes whole texts byte by
 * byte.
 */
#include "model/text_bounds.h"

namespace zemapcs_report {

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The early return guarantees that text[end] exists. With a limit of 2, "a" followed by a
  // three-byte character is cut to "a".
  std::size_t end = limit;
  // Back off continuation bytes (10xxxxxx) so no sequence is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string bounded_text(std::string_view text, std::size_t limit) {
  std::string kept(utf8_prefix(text, limit));
  if (kept.size() < text.size()) kept += "...";
  return kept;
}

std::uint64_t text_hash(std::string_view text, std::uint64_t hash) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace zemapcs_report
