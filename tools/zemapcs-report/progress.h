// A one-line progress indicator for reading a large file on a terminal:
// "reading big.log: 81.0 MB of 224 MB (36%), 310 MB/s". It is drawn at most
// ten times a second, always on the same line, and erased at the end, so
// nothing of it stays in the terminal's scroll-back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace zemapcs_report {

class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  // `clock` defaults to the steady clock; tests pass their own.
  ProgressMeter(std::ostream& out, const std::string& title, std::uint64_t total_bytes, Clock clock = {});
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  ~ProgressMeter() { finish(); }

  // `bytes` more were read.
  void advance(std::uint64_t bytes);
  // Erases the line (once).
  void finish();

  std::uint64_t draws() const { return draws_; }

 private:
  void draw(std::chrono::steady_clock::time_point now);

  std::ostream& out_;
  std::string title_;
  std::uint64_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  std::uint64_t read_ = 0;
  std::uint64_t draws_ = 0;
  std::size_t drawn_width_ = 0;  // of the line on the terminal now
  bool finished_ = false;
};

// An input stream over another's buffer that tells a ProgressMeter how
// much it has read.
class MeteredInput : public std::istream {
 public:
  MeteredInput(std::istream& source, ProgressMeter& meter);

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(std::streambuf* source, ProgressMeter& meter) : source_(source), meter_(meter), chunk_(1 << 16) {}

   protected:
    int_type underflow() override;

   private:
    std::streambuf* source_;
    ProgressMeter& meter_;
    std::vector<char> chunk_;
  };
  Buffer buffer_;
};

}  // namespace zemapcs_report
