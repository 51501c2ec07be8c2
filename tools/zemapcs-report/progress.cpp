/*
 * Draws a throttled, self-overwriting progress line, fed by a stream wrapper that reports each
 * chunk it pulls from the source buffer. Progress therefore follows bytes fetched, not bytes the
 * reader has consumed.
 */
#include "progress.h"

#include <cstdio>

#include "model/units.h"
#include "write/text_escape.h"

namespace zemapcs_report {

ProgressMeter::ProgressMeter(std::ostream& out, const std::string& title, std::uint64_t total_bytes, Clock clock)
    : out_(out), title_(terminal_safe(title)), total_(total_bytes), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  start_ = clock_();
  // Counting the first interval from the start means an input read within it draws nothing.
  last_draw_ = start_;
}

void ProgressMeter::advance(std::uint64_t bytes) {
  if (finished_) return;
  read_ += bytes;
  const auto now = clock_();
  if (now - last_draw_ >= kInterval) draw(now);
}

void ProgressMeter::draw(std::chrono::steady_clock::time_point now) {
  last_draw_ = now;
  ++draws_;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const auto rate = seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(read_) / seconds) : 0;
  // An unknown or zero total shows 0%, and the text below caps at 100 when more is read than
  // announced.
  const unsigned percent = total_ > 0 ? static_cast<unsigned>(read_ * 100 / total_) : 0;
  std::string line = "reading " + title_ + ": " + human_bytes(read_) + " of " + human_bytes(total_) + " (" +
                     std::to_string(percent > 100 ? 100 : percent) + "%), " + human_bytes(rate) + "/s";
  const std::size_t width = display_width(line);
  // Spaces cover the tail of a longer earlier line, since a carriage return moves the cursor but
  // erases nothing.
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  drawn_width_ = display_width(line);
  out_ << '\r' << line << std::flush;
}

void ProgressMeter::finish() {
  if (finished_) return;
  finished_ = true;
  // A width of zero means no line was drawn, so the output stays untouched.
  if (drawn_width_ == 0) return;
  out_ << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
  drawn_width_ = 0;
}

MeteredInput::MeteredInput(std::istream& source, ProgressMeter& meter)
    : std::istream(nullptr), buffer_(source.rdbuf(), meter) {
  // The base is built before buffer_ exists, so it starts with a null buffer; setting the real one
  // here also clears the bad state that null left.
  rdbuf(&buffer_);
}

MeteredInput::Buffer::int_type MeteredInput::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::streamsize got = source_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
  if (got <= 0) return traits_type::eof();
  meter_.advance(static_cast<std::uint64_t>(got));
  setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace zemapcs_report
