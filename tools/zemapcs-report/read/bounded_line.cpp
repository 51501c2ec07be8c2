/*
 * Builds a line from pieces of any size, splitting them at commas so that each field is counted
 * and cut on its own, its count and cut state carried from piece to piece.
 */
#include "read/bounded_line.h"

namespace zemapcs_report {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void BoundedLine::clear() {
  text_.clear();
  field_bytes_ = 0;
  cutting_ = false;
}

void BoundedLine::append_field_bytes(std::string_view bytes) {
  if (cutting_) return;
  if (field_bytes_ + bytes.size() <= kMaxFieldBytes + kCutMarker.size()) {
    text_.append(bytes.data(), bytes.size());
    field_bytes_ += bytes.size();
    return;
  }
  // The field passes the bound: keep its first kMaxFieldBytes.
  const std::size_t field_start = text_.size() - field_bytes_;
  // The marker's 3 bytes of slack let a field hold up to 65539: with 65538 kept, two are dropped;
  // with 65000, 536 of `bytes` are added.
  if (field_bytes_ > kMaxFieldBytes) {
    text_.resize(field_start + kMaxFieldBytes);
  } else {
    text_.append(bytes.data(), kMaxFieldBytes - field_bytes_);
  }
  // Step back over a UTF-8 sequence cut in two.
  const std::size_t end = text_.size();
  std::size_t lead = end;
  while (lead > field_start && is_continuation(text_[lead - 1])) --lead;
  if (lead > field_start) {
    const auto first = static_cast<unsigned char>(text_[lead - 1]);
    // With E2 80 last, 3 bytes are due but 2 are there, so both go.
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length > 1 && lead - 1 + length > end) text_.resize(lead - 1);
  }
  text_.append(kCutMarker.data(), kCutMarker.size());
  // `field_bytes_` is out of step with the text now, but goes unread until a comma or clear()
  // resets it.
  cutting_ = true;
}

void BoundedLine::append(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) {
      append_field_bytes(piece);
      return;
    }
    append_field_bytes(piece.substr(0, comma));
    text_ += ',';
    field_bytes_ = 0;
    cutting_ = false;
    piece.remove_prefix(comma + 1);
  }
}

}  // namespace zemapcs_report
