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
//
// The input is read in large blocks; a line that lies in one block is
// parsed where it stands, without a copy. A field longer than
// kMaxFieldBytes (a caller text) is cut while it streams in (BoundedLine),
// so no record is skipped for its length.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "read/bounded_line.h"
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
  // The input read so far, in bytes (ReaderStats::bytes); called after each
  // block read.
  virtual void on_bytes_read(std::uint64_t /*bytes*/) {}
  // Called once by a reader whose views (the texts, and the structs the
  // calls receive) stay valid past the call that hands them, until the next
  // on_views_expiring(): a handler may hold them until then instead of
  // copying them.
  virtual void on_views_lasting() {}
  virtual void on_views_expiring() {}
};

struct ReaderStats {
  std::uint64_t physical_lines = 0;
  std::uint64_t foreign_lines = 0;   // the host's own output
  std::uint64_t library_lines = 0;   // parsed library lines
  std::uint64_t joined_lines = 0;    // continuation lines joined to a record
  std::uint64_t unparsed_lines = 0;  // reported through on_unparsed
  // Library lines that followed another on the same physical line.
  std::uint64_t glued_lines = 0;
  std::uint64_t bytes = 0;  // of the input, read so far

  void add(const ReaderStats& more);
};

class TraceReader {
 public:
  static constexpr std::size_t kMaxJoinedLines = 16;
  // A physical line beyond this (its fields bounded) without a library line
  // glued in it is no record: it is skipped.
  static constexpr std::size_t kMaxLineBytes = 1 << 20;
  static constexpr std::size_t kReadBlockBytes = 1 << 20;

  explicit TraceReader(TraceHandler& handler) : handler_(handler) {}

  // One physical line, without its line end (a trailing '\r' is dropped).
  void feed_line(std::string_view line);
  // End of input: reports a record still waiting for its continuation.
  void finish();
  // The input's bytes, in order, in pieces of any size; end_input() after
  // the last piece ends the last line and calls finish(). The handler gets
  // the same calls however the input is cut into pieces.
  void consume(std::string_view bytes);
  void end_input();
  // Feeds every byte of `in` in blocks of kReadBlockBytes, then end_input().
  // False when the stream failed other than by reaching its end.
  bool read(std::istream& in);

  const ReaderStats& stats() const { return stats_; }

 private:
  void handle_library_line(std::string_view text, std::uint64_t line);
  // Parses and emits one library line; returns the parse status.
  ParseResult emit(std::string_view text, std::uint64_t line);
  void report(std::uint64_t line, std::string_view reason, std::string_view text);
  void flush_pending();
  void join(std::string_view line);
  // A piece of the line being read that is long or spans pieces.
  void add_to_line(std::string_view piece);
  void end_line();
  // Hands on the complete library lines at the start of the line being
  // read and keeps the rest; false when there is no split.
  bool release_glued_lines();

  TraceHandler& handler_;
  ReaderStats stats_;
  ParsedLine parsed_;
  BoundedLine pending_;
  std::uint64_t pending_line_ = 0;
  std::size_t pending_parts_ = 0;
  BoundedLine line_buffer_;
  bool in_line_ = false;   // line_buffer_ holds the start of the line being read
  bool overlong_ = false;  // ... which is being skipped
};

}  // namespace zemapcs_report
