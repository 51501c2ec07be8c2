// Parsing one library line: "[HH:MM:SS[.fraction],]" clock stamp, channel prefix
// ("ZEMAPCS:" basic or "ZEMAPCSDETAILED:" detailed), then a record, a header
// record, a probe line or the start line. Pure functions over text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "read/clock_stamp.h"
#include "read/trace_types.h"

namespace zemapcs_report {

enum class LineKind { Record, Header, Probe, Start, Thread };

struct ParsedLine {
  LineKind kind = LineKind::Record;
  std::string_view stamp;
  std::optional<StampTime> stamp_time;  // the stamp's time of day, when there is a stamp
  Channel channel = Channel::Detailed;
  Record record;
  ThreadRecord thread;
  HeaderRecord header;
  ProbeLine probe;
  StartLine start;
};

enum class ParseStatus {
  Ok,
  // The text stops before the record is complete: fewer fields than its
  // group has, or a probe line without its figures. A caller text with a
  // line break splits a record this way; the next physical line may hold
  // the rest.
  Incomplete,
  Error,
};

struct ParseResult {
  ParseStatus status = ParseStatus::Error;
  std::string_view reason;  // static text; empty when Ok
};

// True when `text` begins with an optional clock stamp followed by
// "ZEMAPCS:" or "ZEMAPCSDETAILED:".
bool starts_like_library_line(std::string_view text);

// Parses `text`, which starts like a library line. On Ok, `out` holds views
// into `text`.
ParseResult parse_library_line(std::string_view text, ParsedLine& out);

// Where the next library line starts in `text` after the one that starts at
// `line_begin` (a line written without its line end is followed by the next
// on the same physical line). The start includes the stamp when one stands
// right before the prefix. npos when there is none.
std::size_t find_glued_line(std::string_view text, std::size_t line_begin);

// "123", "-40", up to the full unsigned 64-bit range; a negative figure
// down to INT64_MIN. Anything else, the empty text included, gives nullopt.
std::optional<Number> parse_number(std::string_view text);

// Splits the "Class:Function" field. Class names may hold "::" (Ns::Klass),
// and so may function names, so the separator is the last colon that stands
// alone, not next to another colon: "Ns::Klass:Run" gives Ns::Klass and Run,
// "Ns::Klass:ns::f" gives Ns::Klass and ns::f. When every colon has a
// neighbour ("A::f", ambiguous), the last colon splits. False when the field
// has no colon at all.
bool split_class_function(std::string_view field, std::string_view& class_name,
                          std::string_view& function_name);

}  // namespace zemapcs_report
