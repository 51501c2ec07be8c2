/*
 * Gathers JSON text in a buffer and hands it to the stream in large pieces. Keys and values first
 * pass through separate(), which uses the innermost entry of open_ to decide on a comma; opening
 * an object or array pushes an entry and closing pops it. The caller must pair begin and end calls
 * and give one value after each key.
 */
#include "write/json_writer.h"

#include <charconv>

#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

// Bytes gathered before they go to the stream.
constexpr std::size_t kSpillBytes = std::size_t{64} * 1024;

}  // namespace

void JsonWriter::separate() {
  // The key has already placed the comma: after {"a":1 the key b writes ,"b": and its value
  // follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  Open& open = open_.back();
  if (!open.first) *buffer_ += ',';
  if (open.layout == Layout::OnePerLine) *buffer_ += '\n';
  open.first = false;
}

void JsonWriter::spill() {
  // Checked when an object or array closes, so plain values in a row can take the buffer past
  // kSpillBytes.
  if (out_ != nullptr && buffer_->size() >= kSpillBytes) flush();
}

void JsonWriter::flush() {
  if (out_ == nullptr || buffer_->empty()) return;
  out_->write(buffer_->data(), static_cast<std::streamsize>(buffer_->size()));
  buffer_->clear();
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  *buffer_ += '{';
  open_.push_back(Open{});
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  open_.pop_back();
  *buffer_ += '}';
  spill();
  return *this;
}

JsonWriter& JsonWriter::begin_array(Layout layout) {
  separate();
  *buffer_ += '[';
  open_.push_back(Open{true, layout});
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  // Read before the pop; an empty array of this layout becomes "[\n]".
  if (open_.back().layout == Layout::OnePerLine) *buffer_ += '\n';
  open_.pop_back();
  *buffer_ += ']';
  spill();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(*buffer_, name);
  *buffer_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(*buffer_, text);
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  separate();
  char text[24];
  const auto printed = std::to_chars(text, text + sizeof text, value);
  buffer_->append(text, printed.ptr);
  return *this;
}

JsonWriter& JsonWriter::number_text(std::string_view text) {
  separate();
  buffer_->append(text.data(), text.size());
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  *buffer_ += value ? "true" : "false";
  return *this;
}

void JsonWriter::end_document() {
  *buffer_ += '\n';
  flush();
}

}  // namespace zemapcs_report
