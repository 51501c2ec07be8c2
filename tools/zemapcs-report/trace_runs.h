// The runs of a trace. Every input is a run of its own, and one input can
// hold several: a trace that several processes appended to starts a run at
// each block of header records that Init writes (a column header after
// records; Init's start line, just before it, is of the new run; reports
// made before the first Init are of its run), and a trace that a host's forked children wrote into holds one
// run per process id of its thread records. Each run gathers its own
// TraceSummary (series, step tree, peaks, counts), so no series, tree or
// count ever joins two runs.
//
// A process's run is known only at the end of its report, from the thread
// record; once an input has thread records the splitter holds each report's
// lines (and the basic channel's lines before it, which the same call wrote)
// until the report is complete, then hands them to that process's run. A
// report without a thread record goes to the run of its Init block.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/trace_summary.h"
#include "read/trace_reader.h"
#include "write/record_output.h"

namespace zemapcs_report {

struct TraceRun {
  std::string label;       // "a.txt", then "a.txt#2" and on for more runs of one input
  std::string source;      // the input as named on the command line ("-": standard input)
  std::string csv_source;  // `source`, with "#2" and on for more runs of one input
  bool has_process = false;  // from the thread records
  std::uint64_t process_id = 0;
  std::unique_ptr<TraceSummary> trace;
};

// Runs past this many in one input are read into the last one.
inline constexpr std::size_t kMaxRunsPerInput = 1000;

// "a.txt" for an input's first run (index 0), "a.txt#2" for its second.
std::string run_label(const std::string& input, std::size_t index);

// What one input held, for the message when it gave no record.
struct InputCounts {
  std::uint64_t records = 0;
  std::uint64_t records_before_headers = 0;
  std::uint64_t headers = 0;
  std::uint64_t basic_lines = 0;
};

// Writes the message for the unparsed line `line` of `source` ("a.txt:12:
// skipped, <reason>: <the line's first 100 bytes>") to `diagnostics`, while
// `*messages_left` allows (no limit when null).
void report_unparsed_line(std::ostream& diagnostics, std::string_view source, std::uint64_t line,
                          std::string_view reason, std::string_view text, std::uint64_t* messages_left);

// Where the splitter hands each line once its run is known. `lasting`: the
// views are the reader's own and stay valid until the reader's views have
// expired twice more (see TraceHandler::on_views_lasting); otherwise they
// are valid only during the call.
class RunLines {
 public:
  virtual ~RunLines() = default;
  virtual void record(TraceSummary& run, const std::string& csv_source, const Frame& frame, const Record& record,
                      bool lasting) = 0;
  virtual void thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool lasting) = 0;
  virtual void header(TraceSummary& run, const Frame& frame, const HeaderRecord& header, bool lasting) = 0;
  virtual void probe(TraceSummary& run, const Frame& frame, const ProbeLine& probe, bool lasting) = 0;
  virtual void start(TraceSummary& run, const Frame& frame, const StartLine& start, bool lasting) = 0;
  virtual void unparsed(TraceSummary& run, std::uint64_t line, std::string_view reason) = 0;
  // Returns once every line handed on has reached its run.
  virtual void drain() {}
};

// Hands each line to its run's TraceSummary and every record to `records`
// (when given), at once.
class DirectRunLines : public RunLines {
 public:
  explicit DirectRunLines(RecordOutput* records) : records_(records) {}
  void record(TraceSummary& run, const std::string& csv_source, const Frame& frame, const Record& record,
              bool lasting) override;
  void thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool lasting) override;
  void header(TraceSummary& run, const Frame& frame, const HeaderRecord& header, bool lasting) override;
  void probe(TraceSummary& run, const Frame& frame, const ProbeLine& probe, bool lasting) override;
  void start(TraceSummary& run, const Frame& frame, const StartLine& start, bool lasting) override;
  void unparsed(TraceSummary& run, std::uint64_t line, std::string_view reason) override;

 private:
  RecordOutput* records_;
};

class RunSplitter : public TraceHandler {
 public:
  // Appends the runs of the input `name` to `runs`; hands every record on
  // to `records` (when given) under its run's csv_source; writes a message
  // for every unparsed line to `diagnostics` while `*messages_left` allows
  // (no limit when null).
  RunSplitter(std::string name, std::vector<TraceRun>& runs, RecordOutput* records, bool keep_timeline,
              std::ostream& diagnostics, std::uint64_t* messages_left);
  // The same, handing the lines to `lines` (which outlives the splitter).
  RunSplitter(std::string name, std::vector<TraceRun>& runs, RunLines& lines, bool keep_timeline,
              std::ostream& diagnostics, std::uint64_t* messages_left);
  ~RunSplitter() override;
  RunSplitter(const RunSplitter&) = delete;
  RunSplitter& operator=(const RunSplitter&) = delete;

  void on_record(const Frame& frame, const Record& record) override;
  void on_thread(const Frame& frame, const ThreadRecord& thread) override;
  void on_header(const Frame& frame, const HeaderRecord& header) override;
  void on_probe(const Frame& frame, const ProbeLine& probe) override;
  void on_start(const Frame& frame, const StartLine& start) override;
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override;
  void on_views_lasting() override;
  void on_views_expiring() override;

  // End of the input: hands on what is held, waits until the lines reached
  // their runs (RunLines::drain), gives each further run of the
  // input its own library lines as its line counts and the first run the
  // reader's counts less those, and finishes every run of the input.
  void finish(const ReaderStats& stats);
  const InputCounts& counts() const { return counts_; }

 private:
  struct Held;
  struct Block;

  // A library line handed to `run`.
  void count_line(std::size_t run);
  std::size_t start_run();
  void start_block();
  std::size_t run_of_process(std::uint64_t process_id);
  void deliver(std::size_t run, const Frame& frame, const Record& record, bool lasting);
  void replay(std::size_t run, const Held& held);
  // Hands the held lines up to and with the last held record to `run`, or
  // all of them when `all`.
  void release(std::size_t run, bool all);
  bool continues_held_report(const Record& record) const;
  // A slot for one more held line (a record, or a basic channel's line).
  Held& hold(bool record);
  template <typename R>
  bool same_as_held_report(const R& r) const;

  std::string name_;
  std::vector<TraceRun>& runs_;
  std::size_t first_run_;  // this input's first run in runs_
  std::unique_ptr<RunLines> own_lines_;
  RunLines* lines_to_;
  // The runs' csv_source, where they stay put (runs_ moves them).
  std::deque<std::string> csv_sources_;
  bool keep_timeline_;
  std::ostream& diagnostics_;
  std::uint64_t* messages_left_;
  InputCounts counts_;
  std::unique_ptr<Block> block_;
  // Held lines are held_[0, held_count_); the slots past them are kept
  // with their texts' storage, so holding a line allocates nothing.
  std::vector<Held> held_;
  std::size_t held_count_ = 0;
  bool views_last_ = false;       // held lines are borrowed (on_views_lasting)
  std::uint64_t views_block_ = 0;  // the reader's block now being read
  // The first and the last held record (kNone: none).
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t first_held_record_ = kNone;
  std::size_t last_held_record_ = kNone;
  std::uint64_t last_held_line_ = 0;  // the last held record's line, while one is held
  struct Lines {
    std::uint64_t parsed = 0;
    std::uint64_t unparsed = 0;
  };
  std::vector<Lines> lines_;  // per run of this input
};

}  // namespace zemapcs_report
