// A streaming JSON writer: values go out as they are given, with the
// commas between them, so no document tree is kept (a timeline can be
// larger than the trace). Strings are escaped by append_json_string().
//
//   JsonWriter json(out);
//   json.begin_object().key("a").number(1).key("b").begin_array().end_array().end_object();
//   json.end_document();  // {"a":1,"b":[]} and a line break
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zemapcs_report {

class JsonWriter {
 public:
  // How an array lays out its elements: all on one line, or each on a
  // line of its own ("[\n1,\n2\n]").
  enum class Layout : std::uint8_t { Inline, OnePerLine };

  explicit JsonWriter(std::ostream& out) : out_(&out), buffer_(&own_buffer_) {}
  // A writer of elements inside an array that another writer opened with
  // `layout`, as that writer would write them were they its first: they go
  // to the end of `text`, to be put in place by the caller (with a comma
  // after any elements before). Lets elements of one array be written on
  // several threads.
  JsonWriter(std::string& text, Layout layout) : buffer_(&text) { open_.push_back(Open{true, layout}); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() { flush(); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array(Layout layout = Layout::Inline);
  JsonWriter& end_array();
  // The name of the next member of the open object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& number(std::int64_t value);
  // A number already written as JSON text, such as "1.250000".
  JsonWriter& number_text(std::string_view text);
  JsonWriter& boolean(bool value);

  // Ends the document with a line break and hands everything to the stream.
  void end_document();
  void flush();

  // Of the innermost open array: whether it has no element yet; and that
  // elements were put in it by others (see above), after flush().
  bool open_array_empty() const { return open_.back().first; }
  void elements_added_elsewhere() { open_.back().first = false; }

 private:
  struct Open {
    bool first = true;
    Layout layout = Layout::Inline;
  };
  // The comma (and line break) that goes before a value or a key.
  void separate();
  void spill();

  std::ostream* out_ = nullptr;  // null: the text stays in *buffer_
  std::vector<Open> open_;
  bool after_key_ = false;
  std::string own_buffer_;
  std::string* buffer_;  // own_buffer_, or the caller's text
};

}  // namespace zemapcs_report
