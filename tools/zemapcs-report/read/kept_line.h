// A library line kept past the reader's call that handed it: its frame, its
// parsed form and copies of its texts, all in one buffer of its own. Copies
// and moves point the views at the new buffer, so kept lines can live in a
// vector.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "read/trace_types.h"

namespace zemapcs_report {

class KeptLine {
 public:
  enum class Kind : std::uint8_t { Record, Thread, Header, Probe, Start };

  KeptLine() = default;
  KeptLine(const KeptLine& other) { *this = other; }
  KeptLine(KeptLine&& other) noexcept { *this = std::move(other); }
  KeptLine& operator=(const KeptLine& other);
  KeptLine& operator=(KeptLine&& other) noexcept;
  ~KeptLine() = default;

  void keep(const Frame& frame, const Record& record);
  void keep(const Frame& frame, const ProbeLine& probe);
  void keep(const Frame& frame, const StartLine& start);
  void keep(const Frame& frame, const ThreadRecord& thread);
  void keep(const Frame& frame, const HeaderRecord& header);

  Kind kind() const { return kind_; }
  const Frame& frame() const { return frame_; }
  const Record& record() const { return record_; }
  const ProbeLine& probe() const { return probe_; }
  const StartLine& start() const { return start_; }
  const ThreadRecord& thread() const { return thread_; }
  const HeaderRecord& header() const { return header_; }

 private:
  // The texts' places: the lead fields, then the values, then the stamp.
  static constexpr std::size_t kReference = 0, kMark = 1, kClass = 2, kFunction = 3, kInformation = 4,
                               kFirstValue = 5, kProbeText = 5, kThreadName = 5, kStartDate = 0,
                               kStamp = 5 + kMaxValues;
  static constexpr std::size_t kTexts = kStamp + 1;

  // Starts a copy of `count` texts, the frame's stamp among them.
  void begin(Kind kind, const Frame& frame, std::size_t bytes);
  void put(std::size_t slot, std::string_view text);
  std::string_view text(std::size_t slot) const {
    return std::string_view(bytes_).substr(spans_[slot].first, spans_[slot].second);
  }
  // Points the views at the copies in bytes_.
  void point_views();

  Kind kind_ = Kind::Record;
  Frame frame_;
  Record record_;
  ProbeLine probe_;
  StartLine start_;
  ThreadRecord thread_;
  HeaderRecord header_;
  std::string bytes_;  // the texts, one after the other
  std::size_t used_ = 0;
  std::array<std::pair<std::size_t, std::size_t>, kTexts> spans_{};  // offset and size in bytes
};

}  // namespace zemapcs_report
