// Streaming reader of a trace: finds the library's lines among the host's
// other output and hands each parsed line to a handler, one at a time, so
// memory stays bounded whatever the length of the trace.
//
// Two things make physical lines and library lines differ:
//  - A line written without its line end (levels 0 and 1) is followed on the
//    same physical line by the next one; the reader splits them again at
//    each channel prefix (with the stamp right before it, if any), however
//    long the physical line.
//  - A caller text may hold a line break, so one record spans several
//    physical lines. A library line that stops short of its fields is joined
//    with the following lines (with "\n" between them) as long as these do
//    not start like library lines, up to kMaxJoinedLines lines; when no join
//    completes it, it is reported as cut short.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "read/line_parser.h"
#include "read/trace_types.h"

namespace zemapcs_report {

class TraceHandler {
 public:
  virtual ~TraceHandler() = default;
  virtual void on_record(const Frame& /*frame*/, const Record& /*record*/) {}
  virtual void on_thread(const Frame& /*frame*/, const ThreadRecord& /*thread*/) {}
  virtual void on_header(const Frame& /*frame*/, const HeaderRecord& /*header*/) {}
  virtual void on_probe(const Frame& /*frame*/, const ProbeLine& /*probe*/) {}
  virtual void on_start(const Frame& /*frame*/, const StartLine& /*start*/) {}
  // A text that starts like a library line but does not parse; `line` is
  // the physical line where it starts.
  virtual void on_unparsed(std::uint64_t /*line*/, std::string_view /*reason*/,
                           std::string_view /*text*/) {}
};

struct ReaderStats {
  std::uint64_t physical_lines = 0;
  std::uint64_t foreign_lines = 0;   // the host's own output
  std::uint64_t library_lines = 0;   // parsed library lines
  std::uint64_t joined_lines = 0;    // continuation lines joined to a record
  std::uint64_t unparsed_lines = 0;  // reported through on_unparsed
  // Library lines that followed another on the same physical line.
  std::uint64_t glued_lines = 0;
};

class TraceReader {
 public:
  static constexpr std::size_t kMaxJoinedLines = 16;
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  explicit TraceReader(TraceHandler& handler) : handler_(handler) {}

  // One physical line, without its line end (a trailing '\r' is dropped).
  void feed_line(std::string_view line);
  // End of input: reports a record still waiting for its continuation.
  void finish();
  // Feeds every line of `in`, then finish(). A physical line longer than
  // kMaxLineBytes is handed on in pieces, split between library lines that
  // run together, however long it is; one with no such split is skipped
  // (and reported when it starts like a library line). False when the
  // stream failed other than by reaching its end.
  bool read(std::istream& in);

  const ReaderStats& stats() const { return stats_; }

 private:
  void handle_library_line(std::string_view text, std::uint64_t line);
  // Parses and emits one library line; returns the parse status.
  ParseResult emit(std::string_view text, std::uint64_t line);
  void report(std::uint64_t line, std::string_view reason, std::string_view text);
  void flush_pending();
  // Hands on the complete library lines at the start of the line being
  // read and keeps the rest; false when there is no split.
  bool release_glued_lines();

  TraceHandler& handler_;
  ReaderStats stats_;
  ParsedLine parsed_;
  std::string pending_;
  std::uint64_t pending_line_ = 0;
  std::size_t pending_parts_ = 0;
  std::string line_buffer_;
};

}  // namespace zemapcs_report
