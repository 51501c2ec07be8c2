#include "threaded_run_lines.h"

#include <algorithm>
#include <system_error>

#include "read/prefetch.h"

namespace zemapcs_report {

namespace {
constexpr std::size_t kNeverWaitedFor = static_cast<std::size_t>(-1);
// How far ahead of its use a batch's line is fetched.
constexpr std::size_t kEntriesAhead = 8;
// Batches the report side may be behind the summaries' thread.
constexpr std::size_t kMaxReportsBehind = 8;
// Whether the summaries' thread may take batch `next`, the report side's
// thread having done `done` batches.
bool within_reach(std::size_t done, std::size_t next) {
  return done == kNeverWaitedFor || next < done + kMaxReportsBehind;
}
}  // namespace

ThreadedRunLines::ThreadedRunLines(RecordOutput* records)
    : records_(records), filling_(std::make_unique<Batch>()) {
  const std::size_t lanes = records_ ? std::min<std::size_t>(records_->lanes(), 2) : 0;
  record_lanes_ = lanes;
  if (lanes < 1) done_count_[kRecords] = kNeverWaitedFor;
  if (lanes < 2) done_count_[kRecords2] = kNeverWaitedFor;
  threads_.emplace_back([this] { work(kSummaries); });
  try {
    if (lanes >= 1) threads_.emplace_back([this] { work(kRecords); });
    if (lanes >= 2) threads_.emplace_back([this] { work(kRecords2); });
  } catch (...) {
    drain();
    throw;
  }
  // Without a thread of their own, the reports are summed up with their
  // lines; without the charts' thread, the steps' thread takes both halves.
  bool steps_thread = false;
  bool charts_thread = false;
  try {
    threads_.emplace_back([this] { work(kSteps); });
    steps_thread = true;
    threads_.emplace_back([this] { work(kCharts); });
    charts_thread = true;
  } catch (const std::system_error&) {
    // As many as the system gave.
  } catch (...) {
    drain();
    throw;
  }
  // Before any batch is published: the workers read these with their
  // first batch.
  const std::lock_guard<std::mutex> lock(mutex_);
  hand_reports_ = steps_thread;
  charts_thread_ = charts_thread;
  if (!steps_thread) done_count_[kSteps] = kNeverWaitedFor;
  if (!charts_thread) done_count_[kCharts] = kNeverWaitedFor;
}

void ThreadedRunLines::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  published_.notify_all();
  done_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

ThreadedRunLines::~ThreadedRunLines() { drain(); }

template <typename Body>
void ThreadedRunLines::add(KeptLine::Kind kind, TraceSummary& run, const std::string* csv_source,
                           const Frame& frame, const Body& body, bool lasting, std::uint8_t lane) {
  const Frame* line_frame = &frame;
  const void* line_body = &body;
  if (!lasting) {
    KeptLine& copy = filling_->copies.emplace_back();
    copy.keep(frame, body);
    line_frame = &copy.frame();
    line_body = copy.body();
  }
  std::vector<Line>& lines = filling_->lines;
  // The entries ahead were read last on other cores: they are fetched to
  // be written, a few lines ahead.
  constexpr std::size_t kLinesAhead = 16;
  if (lines.size() + kLinesAhead < lines.capacity()) prefetch_for_write(lines.data() + lines.size() + kLinesAhead);
  // Written in place, field by field: an entry built on the stack and
  // copied in would be read back before the stores ahead of it (to entries
  // other cores read last) are through, and wait for them.
  Line& line = lines.emplace_back();
  line.frame = line_frame;
  line.body = line_body;
  line.run = &run;
  line.csv_source = csv_source;
  filling_->kinds.push_back(kind);
  filling_->record_lanes.push_back(lane);
  filling_->lane_same_lead.push_back(0);
}

void ThreadedRunLines::record(TraceSummary& run, const std::string& csv_source, const Frame& frame,
                              const Record& record, bool lasting) {
  filling_->has_records = true;
  const auto lane = static_cast<std::uint8_t>(record_lanes_ > 1 ? records_->lane_of(record) % record_lanes_ : 0);
  follow_lead(run, frame, record.same_lead_as_line);
  std::uint64_t lane_same_lead = 0;
  if (lane_lead_[lane].chain == lead_chain_) lane_same_lead = lane_lead_[lane].line;
  lane_lead_[lane] = LaneLead{lead_chain_, frame.line};
  add(KeptLine::Kind::Record, run, &csv_source, frame, record, lasting, lane);
  filling_->lane_same_lead.back() = lane_same_lead;
}
void ThreadedRunLines::thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool lasting) {
  follow_lead(run, frame, thread.same_lead_as_line);
  add(KeptLine::Kind::Thread, run, nullptr, frame, thread, lasting);
}

void ThreadedRunLines::follow_lead(const TraceSummary& run, const Frame& frame, std::uint64_t same_lead_as_line) {
  const bool continues = same_lead_as_line != 0 && same_lead_as_line == lead_line_ && &run == lead_run_;
  if (!continues) ++lead_chain_;
  lead_line_ = frame.line;
  lead_run_ = &run;
}
void ThreadedRunLines::header(TraceSummary& run, const Frame& frame, const HeaderRecord& header, bool lasting) {
  add(KeptLine::Kind::Header, run, nullptr, frame, header, lasting);
}
void ThreadedRunLines::probe(TraceSummary& run, const Frame& frame, const ProbeLine& probe, bool lasting) {
  add(KeptLine::Kind::Probe, run, nullptr, frame, probe, lasting);
}
void ThreadedRunLines::start(TraceSummary& run, const Frame& frame, const StartLine& start, bool lasting) {
  add(KeptLine::Kind::Start, run, nullptr, frame, start, lasting);
}
void ThreadedRunLines::unparsed(TraceSummary& run, std::uint64_t line, std::string_view reason) {
  Line l;
  l.run = &run;
  l.body = &filling_->unparsed.emplace_back(Unparsed{line, reason});
  filling_->lines.push_back(l);
  filling_->kinds.push_back(KeptLine::Kind::Record);
  filling_->record_lanes.push_back(0);
  filling_->lane_same_lead.push_back(0);
}

void ThreadedRunLines::publish() {
  std::unique_ptr<Batch> next;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(std::move(filling_));
    ++published_count_;
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  published_.notify_all();
  if (!next) next = std::make_unique<Batch>();
  filling_ = std::move(next);
}

void ThreadedRunLines::replayed(std::size_t /*index*/) { publish(); }

std::size_t ThreadedRunLines::completed_locked() const {
  return std::min({done_count_[kSummaries], done_count_[kSteps], done_count_[kCharts], done_count_[kRecords],
                   done_count_[kRecords2]});
}

// The lines of block k may stand in the batches of blocks k and k + 1.
bool ThreadedRunLines::retired(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return completed_locked() >= index + 2;
}

void ThreadedRunLines::wait_retired(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return completed_locked() >= index + 2; });
}

void ThreadedRunLines::drain() {
  if (threads_.empty()) return;
  publish();
  stop();
  // Every event was applied: what the runs finish goes on at once.
  for (TraceSummary* run : handed_runs_) run->hand_reports_to(nullptr);
  handed_runs_.clear();
  last_handed_ = nullptr;
}

ReportSideEvent& ThreadedRunLines::next_event(TraceSummary& run) {
  Batch& batch = *events_to_;
  if (batch.events_used == batch.events.size()) batch.events.emplace_back();
  Event& slot = batch.events[batch.events_used++];
  slot.run = &run;
  // The point of the slot after this one comes to the assembler at the
  // next report's end (see TraceSummary::report_finished) and is written
  // at once: it was read last by the reports' thread, so it is fetched now,
  // a report ahead, to be written.
  // The slot after this one is fetched as well, to be written: both were
  // read last by the report side's threads.
  if (batch.events_used < batch.events.size()) {
    const Event& after = batch.events[batch.events_used];
    prefetch_lines_for_write(&after, sizeof(Event));
    if (const ReportPoint* next = after.event.point.get()) prefetch_lines_for_write(next, sizeof(ReportPoint));
  }
  return slot.event;
}

void ThreadedRunLines::summarise(Batch& batch, bool hand_reports) {
  events_to_ = &batch;
  const std::size_t n = batch.lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The lines were written on other cores: their frames and bodies are
    // fetched ahead.
    if (i + kEntriesAhead < n && batch.lines[i + kEntriesAhead].frame) {
      const Line& ahead = batch.lines[i + kEntriesAhead];
      prefetch_for_read(ahead.frame);
      prefetch_for_read(ahead.body);
      // A record's figures end past its first cache line.
      if (batch.kinds[i + kEntriesAhead] == KeptLine::Kind::Record) {
        prefetch_for_read(static_cast<const char*>(ahead.body) + kCacheLineBytes);
      }
    }
    const Line& l = batch.lines[i];
    if (hand_reports && l.run != last_handed_) {
      last_handed_ = l.run;
      if (std::find(handed_runs_.begin(), handed_runs_.end(), l.run) == handed_runs_.end()) {
        handed_runs_.push_back(l.run);
        l.run->hand_reports_to(this);
      }
    }
    if (!l.frame) {
      const auto& u = *static_cast<const Unparsed*>(l.body);
      l.run->add_unparsed(u.line, u.reason);
      continue;
    }
    switch (batch.kinds[i]) {
      case KeptLine::Kind::Record: l.run->add_record(*l.frame, *static_cast<const Record*>(l.body)); break;
      case KeptLine::Kind::Thread: l.run->add_thread(*l.frame, *static_cast<const ThreadRecord*>(l.body)); break;
      case KeptLine::Kind::Header: l.run->add_header(*l.frame, *static_cast<const HeaderRecord*>(l.body)); break;
      case KeptLine::Kind::Probe: l.run->add_probe(*l.frame, *static_cast<const ProbeLine*>(l.body)); break;
      case KeptLine::Kind::Start: l.run->add_start(*l.frame, *static_cast<const StartLine*>(l.body)); break;
    }
  }
}

void ThreadedRunLines::apply_to_steps(const Batch& batch) const {
  // The halves share nothing: their order does not matter.
  if (!charts_thread_) apply_to_charts(batch);
  for (std::size_t i = 0; i < batch.events_used; ++i) batch.events[i].run->apply_to_steps(batch.events[i].event);
}

void ThreadedRunLines::apply_to_charts(const Batch& batch) const {
  // The frames, and then their stamps, are fetched ahead: they were
  // written on other cores.
  const std::vector<Line>& lines = batch.lines;
  const std::size_t n = lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kEntriesAhead < n && lines[i + 2 * kEntriesAhead].frame) {
      prefetch_for_read(lines[i + 2 * kEntriesAhead].frame);
    }
    if (i + kEntriesAhead < n && lines[i + kEntriesAhead].frame) {
      prefetch_for_read(lines[i + kEntriesAhead].frame->stamp.data());
    }
    if (lines[i].frame) lines[i].run->add_line_stamp(*lines[i].frame);
  }
  for (std::size_t i = 0; i < batch.events_used; ++i) batch.events[i].run->apply_to_charts(batch.events[i].event);
}

void ThreadedRunLines::write_records(const Batch& batch, std::size_t lane) const {
  if (!batch.has_records) return;
  const std::vector<Line>& lines = batch.lines;
  const std::vector<std::uint8_t>& lanes = batch.record_lanes;
  const std::size_t n = lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A row reads most of its record: every cache line of the record
    // ahead is fetched.
    if (i + kEntriesAhead < n && lines[i + kEntriesAhead].csv_source && lanes[i + kEntriesAhead] == lane) {
      const Line& ahead = lines[i + kEntriesAhead];
      prefetch_for_read(ahead.frame);
      prefetch_lines_for_read(ahead.body, sizeof(Record));
    }
    const Line& l = lines[i];
    if (l.csv_source && lanes[i] == lane) {
      records_->add_in_lane(*l.csv_source, *l.frame, *static_cast<const Record*>(l.body), batch.lane_same_lead[i]);
    }
  }
}

bool ThreadedRunLines::may_take_locked(Worker worker, std::size_t next, bool& ends) const {
  ends = ending_ && next >= published_count_;
  if (ends) return true;
  switch (worker) {
    // The report side takes a batch once the summaries' thread has made
    // its events, and the summaries' thread keeps at most a few batches
    // ahead of it, so that their events stay few.
    case kSteps:
    case kCharts: return next < done_count_[kSummaries];
    case kSummaries:
      return next < published_count_ && within_reach(done_count_[kSteps], next) &&
             within_reach(done_count_[kCharts], next);
    default: return next < published_count_;
  }
}

void ThreadedRunLines::work(Worker worker) {
  // The reports' thread waits for the summaries' thread, the others for
  // the calling thread.
  std::condition_variable& more = report_side(worker) ? done_ : published_;
  for (std::size_t next = 0;; ++next) {
    Batch* batch = nullptr;
    bool hand_reports = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      bool ends = false;
      more.wait(lock, [&] { return may_take_locked(worker, next, ends); });
      if (ends) return;
      batch = batches_[next - first_batch_].get();
      hand_reports = hand_reports_;
    }
    // A published batch's lines are not changed again until every worker
    // is done; its events are made by the summaries' thread only, before
    // the reports' thread takes it.
    switch (worker) {
      case kSummaries: summarise(*batch, hand_reports); break;
      case kSteps: apply_to_steps(*batch); break;
      case kCharts: apply_to_charts(*batch); break;
      case kRecords: write_records(*batch, 0); break;
      default: write_records(*batch, 1); break;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_count_[worker] = next + 1;
      // The batches every worker is done with are used again.
      while (first_batch_ < completed_locked()) {
        std::unique_ptr<Batch> done = std::move(batches_.front());
        batches_.pop_front();
        ++first_batch_;
        done->lines.clear();
        done->kinds.clear();
        done->record_lanes.clear();
        done->lane_same_lead.clear();
        done->copies.clear();
        done->unparsed.clear();
        done->events_used = 0;
        done->has_records = false;
        spare_.push_back(std::move(done));
      }
    }
    done_.notify_all();
    // The summaries' thread may wait for the reports' thread.
    if (report_side(worker)) published_.notify_all();
  }
}

}  // namespace zemapcs_report
