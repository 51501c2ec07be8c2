// What the report tool reads out of a trace: the records of the detailed
// channel, the probe's status and warning lines and the start line of the
// basic channel, with the framing (line number, clock stamp, channel) that
// every one of them carries.
//
// Text members are views into the reader's line buffer: they are valid only
// during the handler call that receives them. Copy what you keep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "read/clock_stamp.h"

namespace zemapcs_report {

// The nine metric groups, in the order in which every report writes them.
enum class Group : std::uint8_t {
  Time,
  ProcessPage,
  ProcessQuota,
  ProcessSet,
  MemoryLoad,
  MemoryCommit,
  MemorySys,
  MemoryKernel,
  MemoryCount,
};
inline constexpr std::size_t kGroupCount = 9;
inline constexpr std::size_t kMaxValues = 7;

// "Abs:" absolute, "Chn:" change since the previous change report or
// reference point, "Rel:" change since the latest reference point, "Ref:" a
// new reference point (absolute figures).
enum class Mode : std::uint8_t { Abs, Chn, Rel, Ref };
inline constexpr std::size_t kModeCount = 4;

// "|", "=>", "<=", or "?" (the library's text for a mark it does not know).
enum class Mark : std::uint8_t { Neutral, In, Out, Unknown };
inline constexpr std::size_t kMarkCount = 4;

enum class Channel : std::uint8_t { Basic, Detailed };

// A decimal figure as printed: "-" ahead of a negative change, no sign
// otherwise, at most 20 digits (the full unsigned 64-bit range).
struct Number {
  bool negative = false;
  std::uint64_t magnitude = 0;

  // The figure as an absolute (unsigned) value; a negative text gives 0.
  std::uint64_t absolute() const { return negative ? 0 : magnitude; }

  // The figure read as a change. Time changes are printed unsigned, so a
  // clock set back shows as a 20-digit number: above INT64_MAX the text is
  // taken as the two's-complement negative it wrapped from
  // (18446744073709551615 is -1).
  std::int64_t change() const;

  // True when change() had to unwrap an unsigned text above INT64_MAX.
  bool wrapped() const { return !negative && magnitude > kInt64Max; }

  static constexpr std::uint64_t kInt64Max = 0x7fffffffffffffffULL;
};

// Where a library line was found and how it was framed.
struct Frame {
  std::uint64_t line = 0;      // 1-based physical line number of its start
  std::string_view stamp;      // "HH:MM:SS" (".mmm", ".uuuuuu"), empty when stamps were off
  Channel channel = Channel::Detailed;
  // The stamp read once by the reader; empty when there is no stamp, or
  // when the frame was made without it (frame_time() reads the text then).
  std::optional<StampTime> time;
};

// The time of day of the frame's stamp, if it has one.
inline std::optional<StampTime> frame_time(const Frame& frame) {
  return frame.time ? frame.time : parse_stamp(frame.stamp);
}

// Where one value's text stands in Record::values_text. A value is at most
// 21 characters (a sign and 20 digits, or a start date), so a byte holds
// each offset and size.
struct ValueSpan {
  std::uint8_t offset = 0;
  std::uint8_t size = 0;
};

// A data record: group label, mode, reference, mark, class:function,
// information, then the group's 3, 4 or 7 values.
//
// Laid out compactly (184 bytes): the record goes from the thread that
// parses it to three others, and what they read per record first, the
// group, mode and figures, comes first.
struct Record {
  Group group = Group::Time;
  Mode mode = Mode::Abs;
  Mark mark = Mark::Neutral;
  std::uint8_t value_count = 0;
  // Bit i: value i is negative ("-" ahead of it).
  std::uint8_t negative_values = 0;
  // The physical line of the record (or thread record) just before this one
  // in the input, when its lead fields (mode, reference, mark, class,
  // function, information) equal this one's and no record before it starts
  // on that line too, so that the line names that one record; 0 when not
  // known. Only the block reader notes it: 0 from any other reader.
  std::uint64_t same_lead_as_line = 0;
  // The magnitudes of the values; value(i) reads them. Every value but the
  // first of the Time group, which is the process start date text
  // "YYYY-MM-DD HH:MM:SS" or empty (its magnitude 0).
  std::array<std::uint64_t, kMaxValues> magnitudes{};
  std::string_view reference;  // decimal text or empty (before any reference)
  std::string_view mark_text;
  std::string_view class_name;
  std::string_view function_name;
  std::string_view information;  // may hold line breaks
  // The value fields as printed, from the first one's start to the last
  // one's end; value_text(i) is one of them.
  std::string_view values_text;
  std::array<ValueSpan, kMaxValues> value_spans{};

  Number value(std::size_t i) const { return Number{((negative_values >> i) & 1U) != 0, magnitudes[i]}; }
  void set_value(std::size_t i, const Number& n) {
    magnitudes[i] = n.magnitude;
    const auto bit = static_cast<std::uint8_t>(1U << i);
    negative_values = static_cast<std::uint8_t>(n.negative ? negative_values | bit : negative_values & ~bit);
  }
  std::string_view value_text(std::size_t i) const {
    return values_text.substr(value_spans[i].offset, value_spans[i].size);
  }
};

// The thread record (":Thread:", written when the host turns it on): the
// tenth record of a report, with the same lead fields, then the process and
// thread of the caller, their CPU times (always absolute) and the thread's
// name.
struct ThreadRecord {
  Mode mode = Mode::Abs;
  std::uint64_t same_lead_as_line = 0;  // as Record::same_lead_as_line
  std::string_view reference;
  Mark mark = Mark::Neutral;
  std::string_view mark_text;
  std::string_view class_name;
  std::string_view function_name;
  std::string_view information;
  std::uint64_t process_id = 0;
  std::uint64_t thread_id = 0;
  std::uint64_t thread_kernel_micros = 0;
  std::uint64_t thread_user_micros = 0;
  std::uint64_t process_kernel_micros = 0;
  std::uint64_t process_user_micros = 0;
  std::string_view thread_name;  // may be empty
};

// A header record: it names the columns of one group and mode, or it is the
// column header of the whole table ("Metric,Mode,..."), or (thread) it names
// the columns of the thread record of one mode.
struct HeaderRecord {
  bool column_header = false;
  bool thread = false;
  Group group = Group::Time;  // unset for the column header and the thread record
  Mode mode = Mode::Abs;
};

enum class ProbeKind : std::uint8_t {
  Times,          // " Elapsed=<s> s, Kernel=<s> s,  TotalCores=<user s> s"
  Memory,         // " Load=<%>%, Process=<MB> MBytes, Physical=..., Paged=..."
  MemoryWarning,  // working set and memory load reached the limit
  PageWarning,    // used pages and page load reached the limit
};

// A line of the memory-limit probe on the basic channel.
struct ProbeLine {
  ProbeKind kind = ProbeKind::Times;
  Mark mark = Mark::Neutral;
  std::string_view mark_text;
  std::string_view class_name;
  std::string_view function_name;
  std::string_view information;
  std::string_view text;  // the probe's own part of the line, as printed
  // Times: elapsed s, kernel s, user s. Memory: load %, working set MB,
  // physical used MB, paged used MB. MemoryWarning: working set MB, load %.
  // PageWarning: paged used MB, page load %.
  std::array<std::uint64_t, 4> figures{};
};

// ":Time Start Process: UTC Time =<date>, <seconds> s".
struct StartLine {
  std::string_view utc_date;  // may be empty
  std::uint64_t seconds_since_1601 = 0;
};

}  // namespace zemapcs_report
