// Hands the lines of a trace read in blocks (read_file_in_blocks) to their
// runs on threads of their own: one thread feeds the line side of the runs'
// summaries, two their report side (the reports the line side finished in
// the same block: one the peaks and the step tree, one the chart series and
// the lines' stamps; see TraceSummary::hand_reports_to), one or two write
// the record output (when there is one: a thread per lane), while the
// calling thread goes on splitting the next block into runs. Lines go over
// in batches, one per block, and every thread takes them in the order they
// were read, so each summary and each table gets its lines as from
// DirectRunLines.
//
// The lines are the reader's own views where they last (see
// read_file_in_blocks); it is told, as the BlockRetirement, when the
// threads are through with a block. A line whose views do not last is
// copied into its batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "read/block_reader.h"
#include "read/kept_line.h"
#include "trace_runs.h"

namespace zemapcs_report {

class ThreadedRunLines : public RunLines, public BlockRetirement, private ReportSideEvents {
 public:
  // Starts its threads; throws std::system_error when the system gives
  // none (then nothing was started).
  explicit ThreadedRunLines(RecordOutput* records);
  ~ThreadedRunLines() override;
  ThreadedRunLines(const ThreadedRunLines&) = delete;
  ThreadedRunLines& operator=(const ThreadedRunLines&) = delete;

  void record(TraceSummary& run, const std::string& csv_source, const Frame& frame, const Record& record,
              bool lasting) override;
  void thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool lasting) override;
  void header(TraceSummary& run, const Frame& frame, const HeaderRecord& header, bool lasting) override;
  void probe(TraceSummary& run, const Frame& frame, const ProbeLine& probe, bool lasting) override;
  void start(TraceSummary& run, const Frame& frame, const StartLine& start, bool lasting) override;
  void unparsed(TraceSummary& run, std::uint64_t line, std::string_view reason) override;
  void drain() override;

  void replayed(std::size_t index) override;
  bool retired(std::size_t index) override;
  void wait_retired(std::size_t index) override;

 private:
  // 32 bytes, two to a cache line: each is written on one core and read on
  // others. Its kind stands in Batch::kinds.
  struct Line {
    const Frame* frame = nullptr;  // null for an unparsed line
    const void* body = nullptr;    // the record, line, or Unparsed
    TraceSummary* run = nullptr;
    const std::string* csv_source = nullptr;  // of a record
  };
  struct Unparsed {
    std::uint64_t line = 0;
    std::string_view reason;  // a static text
  };
  struct Event {
    TraceSummary* run = nullptr;
    ReportSideEvent event;
  };
  struct Batch {
    std::vector<Line> lines;
    // The report-side events of the lines: slots past events_used are kept
    // with their texts' storage.
    std::vector<Event> events;
    std::size_t events_used = 0;
    std::vector<KeptLine::Kind> kinds;  // of each line
    std::vector<std::uint8_t> record_lanes;  // of each line: its record's lane (RecordOutput::lane_of)
    // Of each record: the line of its lane's record before it, when the
    // two have the same lead fields (see RecordOutput::add_in_lane); else 0.
    std::vector<std::uint64_t> lane_same_lead;
    std::deque<KeptLine> copies;  // of the lines whose views did not last
    std::deque<Unparsed> unparsed;
    bool has_records = false;
  };
  // The records' workers, one per lane of the record output (at most two).
  enum Worker : std::size_t { kSummaries, kSteps, kCharts, kRecords, kRecords2, kWorkers };

  template <typename Body>
  void add(KeptLine::Kind kind, TraceSummary& run, const std::string* csv_source, const Frame& frame,
           const Body& body, bool lasting, std::uint8_t lane = 0);
  // The batch being filled is complete.
  void publish();
  // Ends the threads, once they are through with what was published.
  void stop();
  void work(Worker worker);
  // `hand_reports`: the runs' report side goes to the reports' thread.
  void summarise(Batch& batch, bool hand_reports);
  // The steps' half of the report side; both halves without a charts'
  // thread.
  void apply_to_steps(const Batch& batch) const;
  void apply_to_charts(const Batch& batch) const;
  // Whether `worker` takes the report side's events.
  static bool report_side(Worker worker) { return worker == kSteps || worker == kCharts; }
  void write_records(const Batch& batch, std::size_t lane) const;
  ReportSideEvent& next_event(TraceSummary& run) override;
  // Whether `worker` may take batch `next` (false: wait); `ends` once none is left.
  bool may_take_locked(Worker worker, std::size_t next, bool& ends) const;
  // Batches every worker is through with (the blocks their lines came
  // from may be used again).
  std::size_t completed_locked() const;

  RecordOutput* records_;
  std::size_t record_lanes_ = 0;  // the records' workers: 0, 1 or 2
  // Runs of records (and thread records) with the same lead fields, one
  // after the other in a run, as the reader noted them: each run a number.
  // Of the calling thread.
  void follow_lead(const TraceSummary& run, const Frame& frame, std::uint64_t same_lead_as_line);
  struct LaneLead {
    std::uint64_t chain = 0;  // 0: none
    std::uint64_t line = 0;
  };
  std::uint64_t lead_chain_ = 0;
  std::uint64_t lead_line_ = 0;
  const TraceSummary* lead_run_ = nullptr;
  LaneLead lane_lead_[2];  // the latest record of each lane
  std::unique_ptr<Batch> filling_;

  std::mutex mutex_;
  std::condition_variable published_;  // a batch was published, or the end
  std::condition_variable done_;       // a worker finished a batch
  std::deque<std::unique_ptr<Batch>> batches_;  // published, not yet done by every worker
  std::size_t first_batch_ = 0;                 // the index of batches_.front()
  std::size_t published_count_ = 0;
  std::size_t done_count_[kWorkers] = {0, 0, 0, 0, 0};
  // Of the summaries' thread: the batch it fills the events of, and the
  // runs whose report side it handed to the reports' thread.
  bool hand_reports_ = false;  // the steps' thread runs
  bool charts_thread_ = false;  // the charts' thread runs
  Batch* events_to_ = nullptr;
  std::vector<TraceSummary*> handed_runs_;
  TraceSummary* last_handed_ = nullptr;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zemapcs_report
