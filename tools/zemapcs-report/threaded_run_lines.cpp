#include "threaded_run_lines.h"

#include <algorithm>

namespace zemapcs_report {

ThreadedRunLines::ThreadedRunLines(RecordOutput* records)
    : records_(records), filling_(std::make_unique<Batch>()) {
  if (!records_) done_count_[kRecords] = static_cast<std::size_t>(-1);  // never waited for
  threads_.emplace_back([this] { work(kSummaries); });
  if (!records_) return;
  try {
    threads_.emplace_back([this] { work(kRecords); });
  } catch (...) {
    drain();
    throw;
  }
}

ThreadedRunLines::~ThreadedRunLines() { drain(); }

template <typename Body>
void ThreadedRunLines::add(KeptLine::Kind kind, TraceSummary& run, const std::string* csv_source,
                           const Frame& frame, const Body& body, bool lasting) {
  Line line;
  line.run = &run;
  line.csv_source = csv_source;
  if (lasting) {
    line.frame = &frame;
    line.body = &body;
  } else {
    KeptLine& copy = filling_->copies.emplace_back();
    copy.keep(frame, body);
    line.frame = &copy.frame();
    line.body = copy.body();
  }
  filling_->lines.push_back(line);
  filling_->kinds.push_back(kind);
}

void ThreadedRunLines::record(TraceSummary& run, const std::string& csv_source, const Frame& frame,
                              const Record& record, bool lasting) {
  filling_->has_records = true;
  add(KeptLine::Kind::Record, run, &csv_source, frame, record, lasting);
}
void ThreadedRunLines::thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool lasting) {
  add(KeptLine::Kind::Thread, run, nullptr, frame, thread, lasting);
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
  return std::min(done_count_[kSummaries], done_count_[kRecords]);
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
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  published_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void ThreadedRunLines::summarise(const Batch& batch) {
  for (std::size_t i = 0; i < batch.lines.size(); ++i) {
    const Line& l = batch.lines[i];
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

void ThreadedRunLines::write_records(const Batch& batch) const {
  if (!batch.has_records) return;
  for (const Line& l : batch.lines) {
    if (l.csv_source) records_->add(*l.csv_source, *l.frame, *static_cast<const Record*>(l.body));
  }
}

void ThreadedRunLines::work(Worker worker) {
  for (std::size_t next = 0;; ++next) {
    const Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      published_.wait(lock, [&] { return next < published_count_ || ending_; });
      if (next >= published_count_) return;
      batch = batches_[next - first_batch_].get();
    }
    // A published batch is not changed again until every worker is done.
    if (worker == kSummaries) {
      summarise(*batch);
    } else {
      write_records(*batch);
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
        done->copies.clear();
        done->unparsed.clear();
        done->has_records = false;
        spare_.push_back(std::move(done));
      }
    }
    done_.notify_all();
  }
}

}  // namespace zemapcs_report
