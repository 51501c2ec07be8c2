/*
 * Cuts the input at each '\n' in consume() and gives the lines to feed_line(), directly or by way
 * of line_buffer_ when a line is long or spans pieces. emit() then parses a line and calls the
 * handler; what does not parse is split, kept in pending_ for the lines that follow, or reported.
 * While pending_parts_ is above 0, the next line either continues the waiting record or ends the
 * wait. A caller closes with end_input(), or with finish() after feed_line(), else a waiting
 * record goes unreported.
 */
#include "read/trace_reader.h"

#include <cstring>
#include <vector>

namespace zemapcs_report {

// A text that fails leaves the counters and the handler untouched, so callers may try again with a
// longer or shorter text. parsed_ is reused: the next parse overwrites what the handler was given.
ParseResult TraceReader::emit(std::string_view text, std::uint64_t line) {
  ParseResult result = parse_library_line(text, parsed_);
  if (result.status != ParseStatus::Ok) return result;
  ++stats_.library_lines;
  Frame frame{line, parsed_.stamp, parsed_.channel, parsed_.stamp_time};
  switch (parsed_.kind) {
    case LineKind::Record: handler_.on_record(frame, parsed_.record); break;
    case LineKind::Header: handler_.on_header(frame, parsed_.header); break;
    case LineKind::Probe: handler_.on_probe(frame, parsed_.probe); break;
    case LineKind::Start: handler_.on_start(frame, parsed_.start); break;
    case LineKind::Thread: handler_.on_thread(frame, parsed_.thread); break;
  }
  return result;
}

void TraceReader::report(std::uint64_t line, std::string_view reason, std::string_view text) {
  ++stats_.unparsed_lines;
  handler_.on_unparsed(line, reason, text);
}

void ReaderStats::add(const ReaderStats& more) {
  physical_lines += more.physical_lines;
  foreign_lines += more.foreign_lines;
  library_lines += more.library_lines;
  joined_lines += more.joined_lines;
  unparsed_lines += more.unparsed_lines;
  glued_lines += more.glued_lines;
  bytes += more.bytes;
}

void TraceReader::flush_pending() {
  if (pending_parts_ == 0) return;
  report(pending_line_, "record cut short", pending_.text());
  // Cleared only after the report, whose text views pending_.
  pending_.clear();
  pending_parts_ = 0;
}

void TraceReader::finish() { flush_pending(); }

void TraceReader::join(std::string_view line) {
  pending_.append("\n");
  pending_.append(line);
  ++pending_parts_;
  ParseResult result = emit(pending_.text(), pending_line_);
  if (result.status == ParseStatus::Ok) {
    // The first part is the record's own line: a record over three lines adds 2.
    stats_.joined_lines += pending_parts_ - 1;
    pending_.clear();
    pending_parts_ = 0;
  } else if (result.status == ParseStatus::Error || pending_parts_ >= kMaxJoinedLines ||
             pending_.size() > kMaxLineBytes) {
    flush_pending();
  }
}

void TraceReader::feed_line(std::string_view line) {
  ++stats_.physical_lines;
  std::uint64_t number = stats_.physical_lines;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  bool library = starts_like_library_line(line);
  if (pending_parts_ > 0) {
    // An empty line continues the record too. Lines taken here are not counted as foreign.
    if (!library) {
      join(line);
      return;
    }
    flush_pending();
  }
  if (!library) {
    ++stats_.foreign_lines;
    return;
  }
  handle_library_line(line, number);
}

void TraceReader::handle_library_line(std::string_view text, std::uint64_t line) {
  ParseResult whole = emit(text, line);
  if (whole.status == ParseStatus::Ok) return;

  // Several library lines run together? Split at every further prefix.
  std::size_t next = find_glued_line(text, 0);
  std::size_t begin = 0;
  while (next != std::string_view::npos) {
    ++stats_.glued_lines;
    std::string_view piece = text.substr(begin, next - begin);
    ParseResult result = emit(piece, line);
    // Another library line follows this piece, so no continuation can come and Incomplete is
    // final.
    if (result.status != ParseStatus::Ok) report(line, result.reason, piece);
    begin = next;
    next = find_glued_line(text, begin);
  }
  std::string_view last = text.substr(begin);
  // Without a split this is the text already tried, so its result stands.
  ParseResult result = begin == 0 ? whole : emit(last, line);
  if (result.status == ParseStatus::Ok) return;
  if (result.status == ParseStatus::Incomplete) {
    pending_.clear();
    pending_.append(last);
    pending_line_ = line;
    pending_parts_ = 1;
    return;
  }
  report(line, result.reason, last);
}

bool TraceReader::release_glued_lines() {
  const std::string_view text = line_buffer_.text();
  if (!starts_like_library_line(text)) return false;
  std::size_t last = std::string::npos;
  for (std::size_t b = find_glued_line(text, 0); b != std::string::npos; b = find_glued_line(text, b)) {
    last = b;
  }
  if (last == std::string::npos) return false;
  flush_pending();
  // The line being read is counted only at its end, hence the + 1. With starts at 0, 300 and 700,
  // [0, 700) goes out and the text from 700 stays; that last split is counted below, as
  // handle_library_line() does not see it.
  handle_library_line(text.substr(0, last), stats_.physical_lines + 1);
  ++stats_.glued_lines;
  line_buffer_.erase_front(last);
  return true;
}

void TraceReader::add_to_line(std::string_view piece) {
  in_line_ = true;
  while (!piece.empty() && !overlong_) {
    // Never more than one byte past the bound before it is looked at, so
    // the result does not depend on how the input was cut into pieces.
    const std::size_t room = kMaxLineBytes + 1 - line_buffer_.size();
    // With 1048000 bytes held, room is 1048577 - 1048000 = 577.
    const std::size_t take = piece.size() < room ? piece.size() : room;
    line_buffer_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (line_buffer_.size() > kMaxLineBytes && !release_glued_lines()) {
      // What is kept is the start of the line, enough to tell whether it is
      // ours; the rest is dropped.
      overlong_ = true;
    }
  }
}

void TraceReader::end_line() {
  if (overlong_) {
    // This line does not pass through feed_line(), which counts the others.
    ++stats_.physical_lines;
    const std::string_view text = line_buffer_.text();
    if (starts_like_library_line(text)) {
      flush_pending();
      report(stats_.physical_lines, "line too long, skipped", text.substr(0, 80));
    } else {
      ++stats_.foreign_lines;
    }
  } else {
    feed_line(line_buffer_.text());
  }
  line_buffer_.clear();
  in_line_ = false;
  overlong_ = false;
}

void TraceReader::consume(std::string_view bytes) {
  stats_.bytes += bytes.size();
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    // in_line_ means the line's start is already in line_buffer_, so its end must go there too.
    if (found && !in_line_ && end <= kMaxFieldBytes) {
      // A whole line no longer than a field: parsed where it stands.
      feed_line(bytes.substr(0, end));
    } else {
      add_to_line(bytes.substr(0, end));
      if (!found) return;
      end_line();
    }
    bytes.remove_prefix(end + 1);
  }
}

// in_line_ is false after a final '\n', so no empty line is added. The last line goes ahead of
// finish() because it may complete the waiting record.
void TraceReader::end_input() {
  // A last line without its line end.
  if (in_line_) end_line();
  finish();
}

bool TraceReader::read(std::istream& in) {
  std::vector<char> block(kReadBlockBytes);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A short last block sets failbit with eofbit, so its bytes are taken before the loop tests
    // the stream again.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    consume(std::string_view(block.data(), got));
    handler_.on_bytes_read(stats_.bytes);
  }
  end_input();
  // Reaching the end sets failbit as well, so only badbit tells a real failure.
  return !in.bad();
}

}  // namespace zemapcs_report
