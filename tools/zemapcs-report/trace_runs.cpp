#include "trace_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "read/input.h"
#include "read/kept_line.h"
#include "write/text_escape.h"

namespace zemapcs_report {
namespace {

constexpr const char* kTool = "zemapcs-report";

}  // namespace

void report_unparsed_line(std::ostream& diagnostics, std::string_view source, std::uint64_t line,
                          std::string_view reason, std::string_view text, std::uint64_t* messages_left) {
  if (messages_left) {
    if (*messages_left == 0) return;
    --*messages_left;
  }
  constexpr std::size_t kExcerpt = 100;
  std::string excerpt = terminal_safe(text.substr(0, kExcerpt));
  if (text.size() > kExcerpt) excerpt += "...";
  diagnostics << kTool << ": " << terminal_safe(source) << ':' << line << ": skipped, " << reason << ": "
              << excerpt << '\n';
}

void DirectRunLines::record(TraceSummary& run, const std::string& csv_source, const Frame& frame,
                            const Record& record, bool /*lasting*/) {
  run.add_record(frame, record);
  if (records_) records_->add(csv_source, frame, record);
}
void DirectRunLines::thread(TraceSummary& run, const Frame& frame, const ThreadRecord& thread, bool /*lasting*/) {
  run.add_thread(frame, thread);
}
void DirectRunLines::header(TraceSummary& run, const Frame& frame, const HeaderRecord& header, bool /*lasting*/) {
  run.add_header(frame, header);
}
void DirectRunLines::probe(TraceSummary& run, const Frame& frame, const ProbeLine& probe, bool /*lasting*/) {
  run.add_probe(frame, probe);
}
void DirectRunLines::start(TraceSummary& run, const Frame& frame, const StartLine& start, bool /*lasting*/) {
  run.add_start(frame, start);
}
void DirectRunLines::unparsed(TraceSummary& run, std::uint64_t line, std::string_view reason) {
  run.add_unparsed(line, reason);
}

std::string run_label(const std::string& input, std::size_t index) {
  const std::string title = input_title(input);
  return index == 0 ? title : title + "#" + std::to_string(index + 1);
}

// A line held until its report is complete: borrowed from the reader while
// its views last (on_views_lasting), else a copy.
struct RunSplitter::Held {
  KeptLine kept;
  // Borrowed: the reader's frame and line, in the block `block`.
  const Frame* frame = nullptr;
  const void* body = nullptr;
  KeptLine::Kind kind = KeptLine::Kind::Record;
  std::uint64_t block = 0;

  bool borrowed() const { return frame != nullptr; }
  template <typename Line>
  void hold(const Frame& f, const Line& line, bool borrow, std::uint64_t in_block) {
    if (borrow) {
      frame = &f;
      body = &line;
      kind = kind_of(line);
      block = in_block;
    } else {
      frame = nullptr;
      kept.keep(f, line);
    }
  }
  // The views of the borrowed line expire: it becomes a copy.
  void own() {
    if (!borrowed()) return;
    switch (kind) {
      case KeptLine::Kind::Record: kept.keep(*frame, *static_cast<const Record*>(body)); break;
      case KeptLine::Kind::Probe: kept.keep(*frame, *static_cast<const ProbeLine*>(body)); break;
      case KeptLine::Kind::Start: kept.keep(*frame, *static_cast<const StartLine*>(body)); break;
      default: break;  // thread and header records are never held
    }
    frame = nullptr;
  }
  KeptLine::Kind line_kind() const { return borrowed() ? kind : kept.kind(); }
  const Frame& line_frame() const { return borrowed() ? *frame : kept.frame(); }
  const Record& record() const { return borrowed() ? *static_cast<const Record*>(body) : kept.record(); }
  const ProbeLine& probe() const { return borrowed() ? *static_cast<const ProbeLine*>(body) : kept.probe(); }
  const StartLine& start() const { return borrowed() ? *static_cast<const StartLine*>(body) : kept.start(); }

 private:
  static KeptLine::Kind kind_of(const Record&) { return KeptLine::Kind::Record; }
  static KeptLine::Kind kind_of(const ProbeLine&) { return KeptLine::Kind::Probe; }
  static KeptLine::Kind kind_of(const StartLine&) { return KeptLine::Kind::Start; }
};

// The runs of one Init block: its first run, and one per further process.
struct RunSplitter::Block {
  std::size_t first = 0;
  bool has_records = false;
  bool has_headers = false;  // false only for reports made before the first Init
  bool by_process = false;  // a thread record was seen: reports are held
  std::vector<std::pair<std::uint64_t, std::size_t>> processes;  // process id, run
};

RunSplitter::RunSplitter(std::string name, std::vector<TraceRun>& runs, RecordOutput* records,
                         bool keep_timeline, std::ostream& diagnostics, std::uint64_t* messages_left)
    : name_(std::move(name)), runs_(runs), first_run_(runs.size()),
      own_lines_(std::make_unique<DirectRunLines>(records)), lines_to_(own_lines_.get()),
      keep_timeline_(keep_timeline), diagnostics_(diagnostics), messages_left_(messages_left) {
  start_block();
}

RunSplitter::RunSplitter(std::string name, std::vector<TraceRun>& runs, RunLines& lines, bool keep_timeline,
                         std::ostream& diagnostics, std::uint64_t* messages_left)
    : name_(std::move(name)), runs_(runs), first_run_(runs.size()), lines_to_(&lines),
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
  csv_sources_.push_back(run.csv_source);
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

void RunSplitter::deliver(std::size_t run, const Frame& frame, const Record& record, bool lasting) {
  count_line(run);
  lines_to_->record(*runs_[run].trace, csv_sources_[run - first_run_], frame, record, lasting);
}

void RunSplitter::replay(std::size_t run, const Held& h) {
  const Frame& frame = h.line_frame();
  const bool lasting = h.borrowed();
  switch (h.line_kind()) {
    case KeptLine::Kind::Record: deliver(run, frame, h.record(), lasting); return;
    case KeptLine::Kind::Probe:
      count_line(run);
      lines_to_->probe(*runs_[run].trace, frame, h.probe(), lasting);
      return;
    case KeptLine::Kind::Start:
      count_line(run);
      lines_to_->start(*runs_[run].trace, frame, h.start(), lasting);
      return;
    default: return;  // thread and header records are never held
  }
}

void RunSplitter::release(std::size_t run, bool all) {
  const std::size_t end = all ? held_count_ : last_held_record_ == kNone ? 0 : last_held_record_ + 1;
  first_held_record_ = last_held_record_ = kNone;  // none is left
  if (end == 0) return;
  for (std::size_t i = 0; i < end; ++i) replay(run, held_[i]);
  if (end == held_count_) {
    held_count_ = 0;
    return;
  }
  // The lines still held move to the front; the slots keep their storage.
  std::rotate(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(end),
              held_.begin() + static_cast<std::ptrdiff_t>(held_count_));
  held_count_ -= end;
}

RunSplitter::Held& RunSplitter::hold(bool record) {
  if (held_count_ == held_.size()) held_.emplace_back();
  if (record) {
    if (first_held_record_ == kNone) first_held_record_ = held_count_;
    last_held_record_ = held_count_;
  }
  return held_[held_count_++];
}

template <typename R>
bool RunSplitter::same_as_held_report(const R& r) const {
  if (first_held_record_ == kNone) return false;
  // Every held record has the first one's lead fields: one that the reader
  // found equal to the last held has them too.
  if (r.same_lead_as_line != 0 && r.same_lead_as_line == last_held_line_) return true;
  const Record& h = held_[first_held_record_].record();
  return r.mode == h.mode && r.reference == h.reference && r.mark_text == h.mark_text &&
         r.class_name == h.class_name && r.function_name == h.function_name && r.information == h.information;
}

bool RunSplitter::continues_held_report(const Record& r) const {
  return last_held_record_ != kNone &&
         static_cast<int>(r.group) > static_cast<int>(held_[last_held_record_].record().group) &&
         same_as_held_report(r);
}

void RunSplitter::on_record(const Frame& frame, const Record& record) {
  ++counts_.records;
  if (counts_.headers == 0) ++counts_.records_before_headers;
  block_->has_records = true;
  if (!block_->by_process) {
    release(block_->first, true);  // a start line held for the next Init was not its
    deliver(block_->first, frame, record, views_last_);
    return;
  }
  // A report that ended without a thread record belongs to the block.
  if (!continues_held_report(record)) release(block_->first, false);
  hold(true).hold(frame, record, views_last_, views_block_);
  last_held_line_ = frame.line;
}

void RunSplitter::on_views_lasting() { views_last_ = true; }

void RunSplitter::on_views_expiring() {
  // The reader keeps a block's views until the lines of the next one are
  // through too: a line of the block before is copied now.
  for (std::size_t i = 0; i < held_count_; ++i) {
    if (held_[i].borrowed() && held_[i].block != views_block_) held_[i].own();
  }
  ++views_block_;
}

void RunSplitter::on_thread(const Frame& frame, const ThreadRecord& thread) {
  ++counts_.records;
  block_->has_records = true;
  if (!block_->by_process) {
    // The first thread record of the block completes a report that went to
    // the block's first run: that run is this process's.
    block_->by_process = true;
    release(block_->first, true);
    const std::size_t run = run_of_process(thread.process_id);
    count_line(run);
    lines_to_->thread(*runs_[run].trace, frame, thread, views_last_);
    return;
  }
  if (!same_as_held_report(thread)) release(block_->first, false);
  const std::size_t run = run_of_process(thread.process_id);
  release(run, true);
  count_line(run);
  lines_to_->thread(*runs_[run].trace, frame, thread, views_last_);
}

void RunSplitter::on_header(const Frame& frame, const HeaderRecord& header) {
  ++counts_.headers;
  // Reports made before the first Init are of the run it begins (the same
  // process, or its thread records tell).
  const bool new_block = header.column_header && block_->has_records && block_->has_headers &&
                         runs_.size() - first_run_ < kMaxRunsPerInput;
  if (new_block) {
    // The lines held past the last report (Init's start line, written just
    // before its header records) are of the new block.
    release(block_->first, false);
    start_block();
  }
  release(block_->first, true);
  block_->has_headers = true;
  count_line(block_->first);
  lines_to_->header(*runs_[block_->first].trace, frame, header, views_last_);
}

void RunSplitter::on_probe(const Frame& frame, const ProbeLine& probe) {
  ++counts_.basic_lines;
  if (!block_->by_process && held_count_ == 0) {
    count_line(block_->first);
    lines_to_->probe(*runs_[block_->first].trace, frame, probe, views_last_);
    return;
  }
  hold(false).hold(frame, probe, views_last_, views_block_);
}

void RunSplitter::on_start(const Frame& frame, const StartLine& start) {
  ++counts_.basic_lines;
  // After reports, a start line may begin the next Init: it is held until
  // the next record or header tells.
  if (!block_->by_process && !block_->has_records) {
    count_line(block_->first);
    lines_to_->start(*runs_[block_->first].trace, frame, start, views_last_);
    return;
  }
  hold(false).hold(frame, start, views_last_, views_block_);
}

void RunSplitter::on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) {
  ++lines_[block_->first - first_run_].unparsed;
  lines_to_->unparsed(*runs_[block_->first].trace, line, reason);
  report_unparsed_line(diagnostics_, name_, line, reason, text, messages_left_);
}

void RunSplitter::finish(const ReaderStats& stats) {
  release(block_->first, true);
  lines_to_->drain();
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
