// The reports of a trace, one at a time: the records that one call of the
// library wrote (up to nine, one per group, same mode, mark and texts) are
// gathered into a ReportPoint, with its time and the absolute level of each
// figure the step tree, the charts and the JSON export use.
//
// Levels: "Abs:" and "Ref:" records give them directly, a "Rel:" record is
// the latest reference point plus its change, and a "Chn:" record is the
// previous "Chn:" report or reference point, whichever came last, plus its
// change. Before the first reference point of an input the "Chn:" chain has
// no known origin: its levels are kept relative to the start of the chain
// (a chain number other than 0), so differences along it still hold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "read/clock_stamp.h"
#include "read/trace_types.h"

namespace zemapcs_report {

// The figures followed through a trace. Process: working set and private
// usage in whole MB, page faults (count), CPU (kernel + user) and elapsed
// time in whole seconds, the peak working set in whole MB. Machine: commit
// charge in pages, memory load in %.
enum class Figure : std::uint8_t {
  WorkingSet,
  PrivateUsage,
  PageFaults,
  CpuSeconds,
  ElapsedSeconds,
  CommitPages,
  MemoryLoad,
  PeakWorkingSet,
};
inline constexpr std::size_t kFigureCount = 8;

// A figure's level at one report. `chain` 0: an absolute figure; another
// number: relative to the unknown start of that "Chn:" chain.
struct Level {
  bool known = false;
  std::uint32_t chain = 0;
  std::int64_t value = 0;
  std::uint64_t line = 0;  // physical line (1-based) of the record it came from

  bool absolute() const { return known && chain == 0; }
};

// `to - from`, when both are known on the same footing.
std::optional<std::int64_t> level_difference(const Level& from, const Level& to);

// The caller's thread, from the report's thread record (when the host
// writes them): ids, CPU times in microseconds, the thread's name.
struct ThreadFacts {
  bool known = false;
  std::uint64_t process_id = 0;
  std::uint64_t thread_id = 0;
  std::int64_t thread_cpu_micros = 0;   // kernel + user
  std::int64_t process_cpu_micros = 0;  // kernel + user
  std::string name;
};

struct ReportPoint {
  std::uint32_t source = 0;  // index of the input
  std::uint64_t line = 0;    // physical line of its first record
  std::string stamp;         // of its first record, as printed; may be empty
  // Time of the report from the stamps of its input (see StampClock).
  bool has_time = false;
  std::int64_t time_micros = 0;
  int fraction_digits = 0;   // of its stamp: 0, 3 or 6
  Mode mode = Mode::Abs;
  std::string reference;     // the reference field, as printed
  Mark mark = Mark::Neutral;
  std::string mark_text;
  std::string class_name;
  std::string function_name;
  std::string information;
  std::array<Level, kFigureCount> levels{};
  ThreadFacts thread;

  const Level& level(Figure f) const { return levels[static_cast<std::size_t>(f)]; }
  bool fractional_time() const { return has_time && fraction_digits > 0; }
};

// Gathers records into reports and hands each finished report on.
class ReportAssembler {
 public:
  // Takes each finished report. It may take the report itself, trading it
  // for a point of its own (not null) whose contents the assembler
  // overwrites: handing a report on then copies nothing.
  using Sink = std::function<void(std::unique_ptr<ReportPoint>&)>;

  explicit ReportAssembler(Sink sink) : sink_(std::move(sink)), point_(std::make_unique<ReportPoint>()) {}

  // A new input: the previous one's last report is finished, and the chain,
  // the reference point and the clock start again.
  void begin_source(std::uint32_t source);
  void add_record(const Frame& frame, const Record& record);
  // The thread record: the last of its report, which it completes (a
  // thread record of no report in progress is a report of its own).
  void add_thread(const Frame& frame, const ThreadRecord& thread);
  // Any other library line. One of the detailed channel (a header record)
  // completes the report in progress; one of the basic channel (the probe,
  // the start line) does not: at levels 0 and 1 each channel's lines reach
  // the trace in pieces of their own, so the basic channel's lines can stand
  // between the records of one report.
  void add_other_line(const Frame& frame);
  // End of all input.
  void finish();

 private:
  template <typename R>
  bool same_report(const R& r) const;
  bool continues(const Record& r) const;
  template <typename R>
  void start(const Frame& frame, const R& r);
  void flush();
  void apply(Figure f, const Record& r, std::int64_t value);

  Sink sink_;
  std::uint32_t source_ = 0;
  bool open_ = false;
  std::unique_ptr<ReportPoint> point_;  // never null
  Group last_group_ = Group::Time;
  // Of the record being applied, then of the last record of the open report.
  std::uint64_t record_line_ = 0;

  StampClock clock_;
  std::uint32_t next_chain_ = 1;
  std::array<Level, kFigureCount> chain_{};      // the "Chn:" chain
  std::array<Level, kFigureCount> reference_levels_{};  // the latest "Ref:"
};

}  // namespace zemapcs_report
