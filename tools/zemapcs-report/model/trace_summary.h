// What the report shows, gathered while the trace streams past: counts,
// the process start, the span of the trace, the highest figures, the chart
// series of the absolute figures, the step tree and the probe's warnings.
// Everything it keeps is bounded: the series by Series, the step tree by
// StepTree's limits, texts by kMaxStepNameBytes, the warnings and unparsed
// lines by a number kept for display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/report_points.h"
#include "model/series.h"
#include "model/stamp_text.h"
#include "model/step_tree.h"
#include "model/text_bounds.h"
#include "read/trace_reader.h"
#include "read/trace_types.h"

namespace zemapcs_report {

// Where in the trace a figure was seen: the input, the physical line
// (1-based, as editors count), the line's clock stamp (may be empty) and the
// step it was seen in: the report's own step for an In or Out report, else
// the innermost step open on its thread (empty when none). The thread is
// known only at the end of its report, so the step of a neutral report's
// figure is filled in then.
struct TracePlace {
  std::string source;
  std::uint64_t line = 0;
  std::string stamp;
  std::string step;  // "Class:Function", bounded
};

// The highest value seen of an absolute figure, and where (the first place
// of equal highs).
struct Peak {
  bool seen = false;
  std::uint64_t value = 0;
  std::string source;
  std::uint64_t line = 0;
  std::string stamp;
  std::string step;
  // True when `v` is a new high; the caller then calls place().
  bool higher(std::uint64_t v) const { return !seen || v > value; }
  void add(std::uint64_t v, const TracePlace& where);
  // `v` at `where`, whatever was there.
  void take(std::uint64_t v, const TracePlace& where);
};

struct Warning {
  std::string source;
  std::uint64_t line = 0;
  std::string stamp;
  ProbeKind kind = ProbeKind::MemoryWarning;
  std::string mark;
  std::string class_name;
  std::string function_name;
  std::string information;
  std::string text;
};

struct Unparsed {
  std::string source;
  std::uint64_t line = 0;
  std::string reason;
};

// The line and stamp of the latest record of a group, for the stamp of a
// peak's own record.
struct RecordStamp {
  std::uint64_t line = 0;
  StampText stamp;
};
using RecordStamps = std::array<RecordStamp, kGroupCount>;

// What a summary's line side hands to its report side (see
// TraceSummary::hand_reports_to): a finished report with the record stamps
// as they stood when it was finished, or a probe status line's figures that
// may be new highs, with its place.
struct ReportSideEvent {
  enum class Kind : std::uint8_t { Report, ProbeHighs };
  Kind kind = Kind::Report;
  std::unique_ptr<ReportPoint> point;  // of a report; null in a slot never used for one
  RecordStamps record_stamps{};
  TracePlace probe_place;
  Mark probe_mark = Mark::Neutral;
  bool working_set_high = false;
  bool memory_load_high = false;
  std::uint64_t working_set_mb = 0;
  std::uint64_t memory_load_percent = 0;
};

class TraceSummary;

// Keeps a summary's report-side events in their order, for
// TraceSummary::apply on another thread.
class ReportSideEvents {
 public:
  virtual ~ReportSideEvents() = default;
  // A slot for the next event of `run`, to be filled before the next call.
  virtual ReportSideEvent& next_event(TraceSummary& run) = 0;
};

class TraceSummary {
 public:
  TraceSummary();
  TraceSummary(const TraceSummary&) = delete;
  TraceSummary& operator=(const TraceSummary&) = delete;

  // Bytes kept of a step's (and a kept warning's) class, function, mark and
  // information text each; a longer name is kept cut (at a UTF-8 boundary)
  // with "..." appended, and still counts as its own step.
  static constexpr std::size_t kMaxStepNameBytes = kMaxKeptTextBytes;
  static constexpr std::size_t kMaxWarningsKept = 1000;
  static constexpr std::size_t kMaxUnparsedKept = 100;

  // Names the input whose lines follow.
  void begin_source(std::string_view name);

  void add_record(const Frame& frame, const Record& record);
  void add_thread(const Frame& frame, const ThreadRecord& thread);
  void add_header(const Frame& frame, const HeaderRecord& header);
  void add_probe(const Frame& frame, const ProbeLine& probe);
  void add_start(const Frame& frame, const StartLine& start);
  void add_unparsed(std::uint64_t line, std::string_view reason);
  void add_reader_stats(const ReaderStats& stats);

  // A summary has two sides. The line side takes the lines (the add_*
  // calls above): counts, stamps, the probe's warnings, and the grouping of
  // records into reports. The report side takes each finished report: the
  // peaks, the chart series and the step tree. By default each report goes
  // on at once. With `events`, the line side hands the reports (and the
  // probe's possible new highs) to it instead, and apply() is to be called
  // with each, in their order, on one thread; the two sides share nothing
  // else, so they may run on two threads. Set it back to null (once every
  // event was applied) before finish() or begin_source().
  // The line stamps go to the report side then too: add_line_stamp() is
  // to be called with the frame of each line, in their order, on the
  // thread that calls apply().
  //
  // The report side has two halves that share nothing either, and so may
  // run on two threads too: the steps' half (the peaks and the step tree)
  // and the charts' half (the chart series and the line stamps). apply()
  // is both.
  void hand_reports_to(ReportSideEvents* events) { events_ = events; }
  void apply(const ReportSideEvent& event);
  void apply_to_steps(const ReportSideEvent& event);
  void apply_to_charts(const ReportSideEvent& event);
  void add_line_stamp(const Frame& frame) { add_stamp(frame); }
  // End of the input so far: the last report is complete and the step tree
  // built. The charts and the step tree are read after it; more inputs may
  // follow (begin_source), and another finish() brings them in.
  void finish();

  // Keep every report for the timeline export (see StepTree).
  void keep_timeline(bool keep) { tree_.keep_timeline(keep); }
  const StepTree& step_tree() const { return tree_; }

  // Counts.
  const ReaderStats& lines() const { return lines_; }
  std::uint64_t records(Mode mode) const { return records_[static_cast<std::size_t>(mode)]; }
  std::uint64_t records() const;
  std::uint64_t header_records() const { return headers_; }
  std::uint64_t thread_records() const { return thread_records_; }
  std::uint64_t probe_lines() const { return probes_; }
  std::uint64_t start_lines() const { return starts_; }
  // Time changes printed as wrapped 20-digit numbers (a clock set back).
  std::uint64_t wrapped_changes() const { return wrapped_; }

  // Process start: from the start line, else the first start date of a
  // Time record. Empty date when neither was seen.
  const std::string& process_start_utc() const { return start_utc_; }
  bool has_start_seconds() const { return has_start_seconds_; }
  std::uint64_t start_seconds_since_1601() const { return start_seconds_; }

  // Span of the clock stamps: first and last stamp, and the seconds between
  // them, each midnight passed counted as a day.
  const std::string& first_stamp() const { return first_stamp_; }
  std::string last_stamp() const { return last_stamp_.str(); }
  std::uint64_t stamp_span_seconds() const { return stamp_span_; }
  std::int64_t stamp_span_micros() const { return span_micros_; }
  // Fraction digits of the stamps: 3 or 6 when every stamp has them, else 0.
  int stamp_fraction_digits() const { return has_span_ ? fraction_digits_ : 0; }
  // Elapsed time of the process in the first and last absolute Time record.
  bool has_elapsed() const { return has_elapsed_; }
  std::uint64_t first_elapsed() const { return first_elapsed_; }
  std::uint64_t last_elapsed() const { return last_elapsed_; }

  // Highest figures: of the levels of every report (as the charts draw
  // them: "Abs:" and "Ref:" records, "Rel:" and "Chn:" records on the
  // reference point before them); the working set and memory load also from
  // the probe's status lines.
  const Peak& working_set() const { return working_set_; }
  const Peak& peak_working_set() const { return peak_working_set_; }
  const Peak& private_usage() const { return private_usage_; }
  const Peak& commit_pages() const { return commit_pages_; }
  const Peak& memory_load() const { return memory_load_; }

  // Chart series of the absolute figures: "Abs:" and "Ref:" records, and
  // "Rel:" and "Chn:" records rebuilt on the reference point before them.
  const Series& working_set_series() const { return ws_series_; }
  const Series& private_usage_series() const { return private_series_; }
  const Series& cpu_series() const { return cpu_series_; }
  const Series& commit_series() const { return commit_series_; }
  const Series& memory_load_series() const { return load_series_; }

  std::uint64_t memory_warnings() const { return memory_warnings_; }
  std::uint64_t page_warnings() const { return page_warnings_; }
  std::uint64_t warnings() const { return memory_warnings_ + page_warnings_; }
  const std::vector<Warning>& kept_warnings() const { return warnings_; }

  std::uint64_t unparsed() const { return unparsed_count_; }
  const std::vector<Unparsed>& kept_unparsed() const { return unparsed_; }

  const std::vector<std::string>& sources() const { return sources_; }

 private:
  void add_stamp(const Frame& frame);
  // Where a line of the current input is: its step from the report's mark
  // and name (see TracePlace).
  TracePlace place(const Frame& frame, Mark mark, std::string_view class_name,
                   std::string_view function_name) const;
  // Gives the peaks that probe lines before the report `p` set their step
  // (the step open around `p`), before the step tree takes `p`.
  void place_pending_peaks(const ReportPoint* p);
  void add_probe_peak(Peak& peak, std::uint64_t value, Mark mark, const TracePlace& where);
  // The probe status line's figures, when above those of the earlier lines:
  // to the peaks at once, or handed on.
  void add_probe_highs(const Frame& frame, const ProbeLine& probe);
  // The highest figures of the levels of `p`: the levels the charts draw,
  // rebuilt from changes too.
  void add_level_peaks(const ReportPoint& p, const RecordStamps& record_stamps);
  // The assembler's sink: a finished report.
  void report_finished(std::unique_ptr<ReportPoint>& point);
  // The stamp of a line, on the line side unless handed on.
  void add_own_stamp(const Frame& frame) {
    if (!events_) add_stamp(frame);
  }
  void add_point(const ReportPoint& point, const RecordStamps& record_stamps);
  void add_point_to_steps(const ReportPoint& point, const RecordStamps& record_stamps);
  void add_point_to_charts(const ReportPoint& point);

  // The members are grouped by the side that writes them, each group on
  // cache lines of its own: the sides may run on three threads (see
  // hand_reports_to), and a line that two of them write would pass between
  // their cores at every report.
  static constexpr std::size_t kCacheLineBytes = 64;

  // The line side.
  std::vector<std::string> sources_;  // also read by the report side
  std::string source_;
  ReaderStats lines_;
  std::array<std::uint64_t, kModeCount> records_{};
  std::uint64_t headers_ = 0;
  std::uint64_t thread_records_ = 0;
  std::uint64_t probes_ = 0;
  std::uint64_t starts_ = 0;
  std::uint64_t wrapped_ = 0;
  std::string start_utc_;
  bool start_from_line_ = false;
  bool has_start_seconds_ = false;
  std::uint64_t start_seconds_ = 0;
  bool has_elapsed_ = false;
  std::uint64_t first_elapsed_ = 0;
  std::uint64_t last_elapsed_ = 0;
  // Of the groups that peaks come from.
  RecordStamps record_stamps_{};
  ReportSideEvents* events_ = nullptr;
  // The highest working set and memory load of the probe's status lines so
  // far: a line at or below them is no new high (a peak never goes down).
  bool probe_seen_ = false;
  std::uint64_t probe_working_set_high_ = 0;
  std::uint64_t probe_memory_load_high_ = 0;
  ReportAssembler assembler_;
  std::uint64_t memory_warnings_ = 0;
  std::uint64_t page_warnings_ = 0;
  std::vector<Warning> warnings_;
  std::uint64_t unparsed_count_ = 0;
  std::vector<Unparsed> unparsed_;

  // The report side's steps' half: the peaks and the step tree.
  alignas(kCacheLineBytes) Peak working_set_;
  Peak peak_working_set_, private_usage_, commit_pages_, memory_load_;
  // New highs of neutral probe lines, their step not yet known: it is the
  // step open around the report that follows (the probe runs first).
  std::vector<Peak*> pending_peaks_;
  StepTree tree_;

  // The report side's charts' half: the span of the stamps and the series.
  alignas(kCacheLineBytes) std::string first_stamp_;
  StampText last_stamp_;
  StampClock span_clock_;
  bool has_span_ = false;
  std::int64_t last_stamp_micros_ = 0;
  std::int64_t span_micros_ = 0;
  int fraction_digits_ = 6;
  std::uint64_t stamp_span_ = 0;
  // The class is aligned as its groups are, and so its size: nothing after
  // it shares the charts' half's last line.
  Series ws_series_, private_series_, cpu_series_, commit_series_, load_series_;
};

}  // namespace zemapcs_report
