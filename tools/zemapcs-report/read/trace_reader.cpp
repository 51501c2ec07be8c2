#include "read/trace_reader.h"

#include <cstring>
#include <vector>

namespace zemapcs_report {

ParseResult TraceReader::emit(std::string_view text, std::uint64_t line) {
  ParseResult result = parse_library_line(text, parsed_);
  if (result.status != ParseStatus::Ok) return result;
  ++stats_.library_lines;
  Frame frame{line, parsed_.stamp, parsed_.channel};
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

void TraceReader::flush_pending() {
  if (pending_parts_ == 0) return;
  report(pending_line_, "record cut short", pending_);
  pending_.clear();
  pending_parts_ = 0;
}

void TraceReader::finish() { flush_pending(); }

void TraceReader::feed_line(std::string_view line) {
  ++stats_.physical_lines;
  std::uint64_t number = stats_.physical_lines;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  bool library = starts_like_library_line(line);
  if (pending_parts_ > 0) {
    if (library) {
      flush_pending();
    } else {
      pending_ += '\n';
      pending_.append(line.data(), line.size());
      ++pending_parts_;
      ParseResult result = emit(pending_, pending_line_);
      if (result.status == ParseStatus::Ok) {
        stats_.joined_lines += pending_parts_ - 1;
        pending_.clear();
        pending_parts_ = 0;
      } else if (result.status == ParseStatus::Error || pending_parts_ >= kMaxJoinedLines ||
                 pending_.size() > kMaxLineBytes) {
        flush_pending();
      }
      return;
    }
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
    if (result.status != ParseStatus::Ok) report(line, result.reason, piece);
    begin = next;
    next = find_glued_line(text, begin);
  }
  std::string_view last = text.substr(begin);
  ParseResult result = begin == 0 ? whole : emit(last, line);
  if (result.status == ParseStatus::Ok) return;
  if (result.status == ParseStatus::Incomplete) {
    pending_.assign(last.data(), last.size());
    pending_line_ = line;
    pending_parts_ = 1;
    return;
  }
  report(line, result.reason, last);
}

bool TraceReader::release_glued_lines() {
  if (!starts_like_library_line(line_buffer_)) return false;
  std::size_t last = std::string::npos;
  for (std::size_t b = find_glued_line(line_buffer_, 0); b != std::string::npos;
       b = find_glued_line(line_buffer_, b)) {
    last = b;
  }
  if (last == std::string::npos) return false;
  flush_pending();
  handle_library_line(std::string_view(line_buffer_).substr(0, last), stats_.physical_lines + 1);
  ++stats_.glued_lines;
  line_buffer_.erase(0, last);
  return true;
}

bool TraceReader::read(std::istream& in) {
  std::vector<char> chunk(1 << 16);
  line_buffer_.clear();
  bool overlong = false;
  auto end_line = [&]() {
    if (overlong) {
      ++stats_.physical_lines;
      if (starts_like_library_line(line_buffer_)) {
        flush_pending();
        report(stats_.physical_lines, "line too long, skipped", line_buffer_.substr(0, 80));
      } else {
        ++stats_.foreign_lines;
      }
    } else {
      feed_line(line_buffer_);
    }
    line_buffer_.clear();
    overlong = false;
  };
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const char* p = chunk.data();
    const char* end = p + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = nl ? nl : end;
      std::size_t n = static_cast<std::size_t>(stop - p);
      if (!overlong) {
        line_buffer_.append(p, n);
        if (line_buffer_.size() > kMaxLineBytes && !release_glued_lines()) {
          // What is buffered keeps the start of the line, enough to tell
          // whether it is ours; the rest is dropped.
          line_buffer_.resize(kMaxLineBytes);
          overlong = true;
        }
      }
      if (!nl) break;
      end_line();
      p = nl + 1;
    }
  }
  // A last line without its line end.
  if (!line_buffer_.empty() || overlong) end_line();
  finish();
  return !in.bad();
}

}  // namespace zemapcs_report
