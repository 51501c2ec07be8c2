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
  // The kept line of kind(): a Record, ThreadRecord, HeaderRecord,
  // ProbeLine or StartLine.
  const void* body() const;

 private:
  // The frame's stamp and every text of the kept line, in one order.
  static constexpr std::size_t kMaxTexts = 6 + kMaxValues;
  template <typename Visit>
  void for_each_text(Visit&& visit);
  // Copies the texts the views point at into bytes_ and points them there.
  void copy_texts();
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
  std::array<std::pair<std::size_t, std::size_t>, kMaxTexts> spans_{};  // offset and size in bytes
};

}  // namespace zemapcs_report
