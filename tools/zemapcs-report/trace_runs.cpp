#include "trace_runs.h"

#include <array>
#include <utility>

#include "read/input.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

}  // namespace

std::string run_label(const std::string& input, std::size_t index) {
  const std::string title = input_title(input);
  return index == 0 ? title : title + "#" + std::to_string(index + 1);
}

// A line held until its report is complete, with copies of its texts (the
// reader's views last only for one call).
struct RunSplitter::Held {
  enum class Kind : std::uint8_t { Record, Probe, Start } kind = Kind::Record;
  std::uint64_t line = 0;
  Channel channel = Channel::Detailed;
  std::string stamp;
  Record record;
  ProbeLine probe;
  StartLine start;
  std::array<std::string, 5 + kMaxValues> texts;
};

// The runs of one Init block: its first run, and one per further process.
struct RunSplitter::Block {
  std::size_t first = 0;
  bool has_records = false;
  bool by_process = false;  // a thread record was seen: reports are held
  std::vector<std::pair<std::uint64_t, std::size_t>> processes;  // process id, run
};

RunSplitter::RunSplitter(std::string name, std::vector<TraceRun>& runs, RecordOutput* records,
                         bool keep_timeline, std::ostream& diagnostics, std::uint64_t* messages_left)
    : name_(std::move(name)), runs_(runs), first_run_(runs.size()), records_(records),
      keep_timeline_(keep_timeline), diagnostics_(diagnostics), messages_left_(messages_left) {
  start_block();
}

RunSplitter::~RunSplitter() = default;

void RunSplitter::count_line(std::size_t run) { ++lines_[run - first_run_].parsed; }

std::size_t RunSplitter::start_run() {
  const std::size_t index = runs_.size() - first_run_;
  TraceRun run;
  run.label = run_label(name_, index);
  run.source = name_;
  run.csv_source = index == 0 ? name_ : name_ + "#" + std::to_string(index + 1);
  run.trace = std::make_unique<TraceSummary>();
  run.trace->keep_timeline(keep_timeline_);
  run.trace->begin_source(name_);
  runs_.push_back(std::move(run));
  lines_.emplace_back();
  return runs_.size() - 1;
}

void RunSplitter::start_block() {
  block_ = std::make_unique<Block>();
  block_->first = start_run();
}

std::size_t RunSplitter::run_of_process(std::uint64_t process_id) {
  for (const auto& [pid, run] : block_->processes) {
    if (pid == process_id) return run;
  }
  std::size_t run = block_->first;
  if (!block_->processes.empty()) {
    run = runs_.size() - first_run_ < kMaxRunsPerInput ? start_run() : runs_.size() - 1;
  }
  if (!runs_[run].has_process) {
    runs_[run].has_process = true;
    runs_[run].process_id = process_id;
  }
  block_->processes.emplace_back(process_id, run);
  return run;
}

void RunSplitter::deliver(std::size_t run, const Frame& frame, const Record& record) {
  count_line(run);
  runs_[run].trace->add_record(frame, record);
  if (records_) records_->add(runs_[run].csv_source, frame, record);
}

void RunSplitter::replay(std::size_t run, const Held& h) {
  const Frame frame{h.line, h.stamp, h.channel, {}};  // the time read again from the stamp
  switch (h.kind) {
    case Held::Kind::Record: {
      Record r = h.record;
      r.reference = h.texts[0];
      r.mark_text = h.texts[1];
      r.class_name = h.texts[2];
      r.function_name = h.texts[3];
      r.information = h.texts[4];
      for (std::size_t i = 0; i < r.value_count; ++i) r.value_texts[i] = h.texts[5 + i];
      deliver(run, frame, r);
      return;
    }
    case Held::Kind::Probe: {
      ProbeLine p = h.probe;
      p.mark_text = h.texts[1];
      p.class_name = h.texts[2];
      p.function_name = h.texts[3];
      p.information = h.texts[4];
      p.text = h.texts[5];
      count_line(run);
      runs_[run].trace->add_probe(frame, p);
      return;
    }
    case Held::Kind::Start: {
      StartLine s = h.start;
      s.utc_date = h.texts[0];
      count_line(run);
      runs_[run].trace->add_start(frame, s);
      return;
    }
  }
}

void RunSplitter::release(std::size_t run, bool all) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (all || held_[i].kind == Held::Kind::Record) end = i + 1;
  }
  for (std::size_t i = 0; i < end; ++i) replay(run, held_[i]);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(end));
}

template <typename R>
bool RunSplitter::same_as_held_report(const R& r) const {
  for (const Held& h : held_) {
    if (h.kind != Held::Kind::Record) continue;
    return r.mode == h.record.mode && r.reference == h.texts[0] && r.mark_text == h.texts[1] &&
           r.class_name == h.texts[2] && r.function_name == h.texts[3] && r.information == h.texts[4];
  }
  return false;
}

bool RunSplitter::continues_held_report(const Record& r) const {
  const Held* last = nullptr;
  for (const Held& h : held_) {
    if (h.kind == Held::Kind::Record) last = &h;
  }
  return last != nullptr && static_cast<int>(r.group) > static_cast<int>(last->record.group) &&
         same_as_held_report(r);
}

void RunSplitter::on_record(const Frame& frame, const Record& record) {
  ++counts_.records;
  if (counts_.headers == 0) ++counts_.records_before_headers;
  block_->has_records = true;
  if (!block_->by_process) {
    deliver(block_->first, frame, record);
    return;
  }
  // A report that ended without a thread record belongs to the block.
  if (!continues_held_report(record)) release(block_->first, false);
  Held h;
  h.kind = Held::Kind::Record;
  h.line = frame.line;
  h.channel = frame.channel;
  h.stamp.assign(frame.stamp);
  h.record = record;  // its views are pointed at the copies when replayed
  h.texts[0].assign(record.reference);
  h.texts[1].assign(record.mark_text);
  h.texts[2].assign(record.class_name);
  h.texts[3].assign(record.function_name);
  h.texts[4].assign(record.information);
  for (std::size_t i = 0; i < record.value_count; ++i) h.texts[5 + i].assign(record.value_texts[i]);
  held_.push_back(std::move(h));
}

void RunSplitter::on_thread(const Frame& frame, const ThreadRecord& thread) {
  ++counts_.records;
  block_->has_records = true;
  if (!block_->by_process) {
    // The first thread record of the block completes a report that went to
    // the block's first run: that run is this process's.
    block_->by_process = true;
    const std::size_t run = run_of_process(thread.process_id);
    count_line(run);
    runs_[run].trace->add_thread(frame, thread);
    return;
  }
  if (!same_as_held_report(thread)) release(block_->first, false);
  const std::size_t run = run_of_process(thread.process_id);
  release(run, true);
  count_line(run);
  runs_[run].trace->add_thread(frame, thread);
}

void RunSplitter::on_header(const Frame& frame, const HeaderRecord& header) {
  ++counts_.headers;
  release(block_->first, true);
  if (header.column_header && block_->has_records && runs_.size() - first_run_ < kMaxRunsPerInput) {
    start_block();
  }
  count_line(block_->first);
  runs_[block_->first].trace->add_header(frame, header);
}

void RunSplitter::on_probe(const Frame& frame, const ProbeLine& probe) {
  ++counts_.basic_lines;
  if (!block_->by_process) {
    count_line(block_->first);
    runs_[block_->first].trace->add_probe(frame, probe);
    return;
  }
  Held h;
  h.kind = Held::Kind::Probe;
  h.line = frame.line;
  h.channel = frame.channel;
  h.stamp.assign(frame.stamp);
  h.probe = probe;
  h.texts[1].assign(probe.mark_text);
  h.texts[2].assign(probe.class_name);
  h.texts[3].assign(probe.function_name);
  h.texts[4].assign(probe.information);
  h.texts[5].assign(probe.text);
  held_.push_back(std::move(h));
}

void RunSplitter::on_start(const Frame& frame, const StartLine& start) {
  ++counts_.basic_lines;
  if (!block_->by_process) {
    count_line(block_->first);
    runs_[block_->first].trace->add_start(frame, start);
    return;
  }
  Held h;
  h.kind = Held::Kind::Start;
  h.line = frame.line;
  h.channel = frame.channel;
  h.stamp.assign(frame.stamp);
  h.start = start;
  h.texts[0].assign(start.utc_date);
  held_.push_back(std::move(h));
}

void RunSplitter::on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) {
  ++lines_[block_->first - first_run_].unparsed;
  runs_[block_->first].trace->add_unparsed(line, reason);
  if (messages_left_) {
    if (*messages_left_ == 0) return;
    --*messages_left_;
  }
  constexpr std::size_t kExcerpt = 100;
  std::string excerpt = terminal_safe(text.substr(0, kExcerpt));
  if (text.size() > kExcerpt) excerpt += "...";
  diagnostics_ << kTool << ": " << terminal_safe(name_) << ':' << line << ": skipped, " << reason << ": "
               << excerpt << '\n';
}

void RunSplitter::finish(const ReaderStats& stats) {
  release(block_->first, true);
  // Each further run counts its own library lines; the first run the rest
  // of the input.
  ReaderStats first = stats;
  auto less = [](std::uint64_t& from, std::uint64_t n) { from = from > n ? from - n : 0; };
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    ReaderStats own;
    own.library_lines = lines_[i].parsed;
    own.unparsed_lines = lines_[i].unparsed;
    own.physical_lines = own.library_lines + own.unparsed_lines;
    less(first.library_lines, own.library_lines);
    less(first.unparsed_lines, own.unparsed_lines);
    less(first.physical_lines, own.physical_lines);
    runs_[first_run_ + i].trace->add_reader_stats(own);
  }
  runs_[first_run_].trace->add_reader_stats(first);
  for (std::size_t i = first_run_; i < runs_.size(); ++i) runs_[i].trace->finish();
}

}  // namespace zemapcs_report
