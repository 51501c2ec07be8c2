#include "trace_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "read/input.h"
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

std::string run_label(const std::string& input, std::size_t index) {
  const std::string title = input_title(input);
  return index == 0 ? title : title + "#" + std::to_string(index + 1);
}

// A line held until its report is complete, with copies of its texts (the
// reader's views last only for one call), all in one buffer that the slot
// keeps (see held_).
struct RunSplitter::Held {
  // The texts' places: the lead fields, then the values, then the stamp.
  static constexpr std::size_t kReference = 0, kMark = 1, kClass = 2, kFunction = 3, kInformation = 4,
                               kFirstValue = 5, kProbeText = 5, kStartDate = 0, kStamp = 5 + kMaxValues;
  static constexpr std::size_t kTexts = kStamp + 1;
  using Texts = std::array<std::string_view, kTexts>;

  enum class Kind : std::uint8_t { Record, Probe, Start } kind = Kind::Record;
  std::uint64_t line = 0;
  Channel channel = Channel::Detailed;
  std::optional<StampTime> time;
  Record record;
  ProbeLine probe;
  StartLine start;
  std::string bytes;  // the texts, one after the other
  std::array<std::pair<std::size_t, std::size_t>, kTexts> spans{};  // offset and size in bytes

  // Copies the frame and `texts`, the frame's stamp among them.
  void keep(const Frame& frame, Texts texts) {
    line = frame.line;
    channel = frame.channel;
    time = frame.time;
    texts[kStamp] = frame.stamp;
    std::size_t total = 0;
    for (std::string_view t : texts) total += t.size();
    bytes.resize(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < kTexts; ++i) {
      spans[i] = {at, texts[i].size()};
      if (!texts[i].empty()) std::memcpy(&bytes[at], texts[i].data(), texts[i].size());
      at += texts[i].size();
    }
    point_views();
  }
  // A record: its figures and copies of its texts, without a copy of the
  // whole Record (its views are pointed at the copies).
  void keep_record(const Frame& frame, const Record& r) {
    kind = Kind::Record;
    record.group = r.group;
    record.mode = r.mode;
    record.mark = r.mark;
    record.value_count = r.value_count;
    std::copy_n(r.values.begin(), r.value_count, record.values.begin());
    std::size_t total = frame.stamp.size() + r.reference.size() + r.mark_text.size() + r.class_name.size() +
                        r.function_name.size() + r.information.size();
    for (std::size_t i = 0; i < r.value_count; ++i) total += r.value_texts[i].size();
    bytes.resize(total);
    std::size_t at = 0;
    const auto put = [&](std::size_t slot, std::string_view t) {
      spans[slot] = {at, t.size()};
      if (!t.empty()) std::memcpy(&bytes[at], t.data(), t.size());
      at += t.size();
    };
    put(kReference, r.reference);
    put(kMark, r.mark_text);
    put(kClass, r.class_name);
    put(kFunction, r.function_name);
    put(kInformation, r.information);
    for (std::size_t i = 0; i < r.value_count; ++i) put(kFirstValue + i, r.value_texts[i]);
    put(kStamp, frame.stamp);
    line = frame.line;
    channel = frame.channel;
    time = frame.time;
    point_views();
  }
  std::string_view text(std::size_t i) const {
    return std::string_view(bytes).substr(spans[i].first, spans[i].second);
  }
  // Points the kept line's views at the copies in `bytes`; again whenever
  // the slot moves (a short `bytes` moves its characters with it).
  void point_views() {
    switch (kind) {
      case Kind::Record:
        record.reference = text(kReference);
        record.mark_text = text(kMark);
        record.class_name = text(kClass);
        record.function_name = text(kFunction);
        record.information = text(kInformation);
        for (std::size_t i = 0; i < record.value_count; ++i) record.value_texts[i] = text(kFirstValue + i);
        return;
      case Kind::Probe:
        probe.mark_text = text(kMark);
        probe.class_name = text(kClass);
        probe.function_name = text(kFunction);
        probe.information = text(kInformation);
        probe.text = text(kProbeText);
        return;
      case Kind::Start: start.utc_date = text(kStartDate); return;
    }
  }
  Frame frame() const { return Frame{line, text(kStamp), channel, time}; }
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
  const Frame frame = h.frame();
  switch (h.kind) {
    case Held::Kind::Record: deliver(run, frame, h.record); return;
    case Held::Kind::Probe:
      count_line(run);
      runs_[run].trace->add_probe(frame, h.probe);
      return;
    case Held::Kind::Start:
      count_line(run);
      runs_[run].trace->add_start(frame, h.start);
      return;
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
  for (std::size_t i = 0; i < held_count_; ++i) held_[i].point_views();
}

RunSplitter::Held& RunSplitter::hold(bool record) {
  if (held_count_ == held_.size()) {
    held_.emplace_back();
    // The slots moved when the vector grew.
    for (std::size_t i = 0; i < held_count_; ++i) held_[i].point_views();
  }
  if (record) {
    if (first_held_record_ == kNone) first_held_record_ = held_count_;
    last_held_record_ = held_count_;
  }
  return held_[held_count_++];
}

template <typename R>
bool RunSplitter::same_as_held_report(const R& r) const {
  if (first_held_record_ == kNone) return false;
  const Record& h = held_[first_held_record_].record;
  return r.mode == h.mode && r.reference == h.reference && r.mark_text == h.mark_text &&
         r.class_name == h.class_name && r.function_name == h.function_name && r.information == h.information;
}

bool RunSplitter::continues_held_report(const Record& r) const {
  return last_held_record_ != kNone &&
         static_cast<int>(r.group) > static_cast<int>(held_[last_held_record_].record.group) &&
         same_as_held_report(r);
}

void RunSplitter::on_record(const Frame& frame, const Record& record) {
  ++counts_.records;
  if (counts_.headers == 0) ++counts_.records_before_headers;
  block_->has_records = true;
  if (!block_->by_process) {
    release(block_->first, true);  // a start line held for the next Init was not its
    deliver(block_->first, frame, record);
    return;
  }
  // A report that ended without a thread record belongs to the block.
  if (!continues_held_report(record)) release(block_->first, false);
  hold(true).keep_record(frame, record);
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
  runs_[block_->first].trace->add_header(frame, header);
}

void RunSplitter::on_probe(const Frame& frame, const ProbeLine& probe) {
  ++counts_.basic_lines;
  if (!block_->by_process && held_count_ == 0) {
    count_line(block_->first);
    runs_[block_->first].trace->add_probe(frame, probe);
    return;
  }
  Held& h = hold(false);
  h.kind = Held::Kind::Probe;
  h.probe = probe;
  h.keep(frame, Held::Texts{{std::string_view{}, probe.mark_text, probe.class_name, probe.function_name,
                             probe.information, probe.text}});
}

void RunSplitter::on_start(const Frame& frame, const StartLine& start) {
  ++counts_.basic_lines;
  // After reports, a start line may begin the next Init: it is held until
  // the next record or header tells.
  if (!block_->by_process && !block_->has_records) {
    count_line(block_->first);
    runs_[block_->first].trace->add_start(frame, start);
    return;
  }
  Held& h = hold(false);
  h.kind = Held::Kind::Start;
  h.start = start;
  h.keep(frame, Held::Texts{{start.utc_date}});
}

void RunSplitter::on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) {
  ++lines_[block_->first - first_run_].unparsed;
  runs_[block_->first].trace->add_unparsed(line, reason);
  report_unparsed_line(diagnostics_, name_, line, reason, text, messages_left_);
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
