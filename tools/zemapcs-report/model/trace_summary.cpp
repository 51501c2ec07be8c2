#include "model/trace_summary.h"

#include <algorithm>
#include <limits>

#include "read/layout.h"
#include "model/text_bounds.h"

namespace zemapcs_report {
namespace {

// Texts a chart point keeps of its report, for its tooltip.
constexpr std::size_t kMaxOriginBytes = kMaxKeptTextBytes;

}  // namespace

void Peak::add(std::uint64_t v, std::string_view src, std::uint64_t at) {
  if (seen && v <= value) return;
  seen = true;
  value = v;
  source.assign(src.data(), src.size());
  line = at;
}

TraceSummary::TraceSummary() : assembler_([this](const ReportPoint& p) { add_point(p); }) {}

void TraceSummary::begin_source(std::string_view name) {
  source_.assign(name.data(), name.size());
  const auto index = static_cast<std::uint32_t>(sources_.size());
  sources_.push_back(source_);
  assembler_.begin_source(index);
  tree_.begin_source(index);
}

void TraceSummary::finish() {
  assembler_.finish();
  tree_.finish();
}

void TraceSummary::add_point(const ReportPoint& p) {
  tree_.add(p);
  SampleOrigin origin;
  origin.fractional_time = p.fractional_time();
  origin.time_micros = p.time_micros;
  origin.mark = p.mark_text;
  origin.class_name = utf8_prefix(p.class_name, kMaxOriginBytes);
  origin.function_name = utf8_prefix(p.function_name, kMaxOriginBytes);
  origin.information = utf8_prefix(p.information, kMaxOriginBytes);
  const bool ref = p.mode == Mode::Ref;
  std::uint64_t ref_number = 0;
  bool ref_known = false;
  if (ref && !p.reference.empty()) {
    if (auto n = parse_number(p.reference)) {
      ref_known = true;
      ref_number = n->magnitude;
    }
  }
  auto chart = [&](Series& series, Figure f) {
    const Level& level = p.level(f);
    if (!level.absolute()) return;
    const std::uint64_t value = level.value < 0 ? 0 : static_cast<std::uint64_t>(level.value);
    series.add(value, p.line, ref, ref_known, ref_number, origin);
  };
  chart(ws_series_, Figure::WorkingSet);
  chart(private_series_, Figure::PrivateUsage);
  chart(cpu_series_, Figure::CpuSeconds);
  chart(commit_series_, Figure::CommitPages);
  chart(load_series_, Figure::MemoryLoad);
}

std::uint64_t TraceSummary::records() const {
  std::uint64_t n = 0;
  for (std::uint64_t r : records_) n += r;
  return n;
}

void TraceSummary::add_reader_stats(const ReaderStats& stats) { lines_.add(stats); }

void TraceSummary::add_stamp(std::string_view stamp) {
  std::optional<StampTime> time = parse_stamp(stamp);
  if (!time) return;
  std::int64_t now = span_clock_.add(*time);
  fraction_digits_ = std::min(fraction_digits_, time->fraction_digits);
  if (!has_span_) {
    first_stamp_.assign(stamp.data(), stamp.size());
    has_span_ = true;
  } else if (now > last_stamp_micros_) {
    // A clock set back adds nothing.
    span_micros_ += now - last_stamp_micros_;
  }
  stamp_span_ = static_cast<std::uint64_t>(span_micros_ / kMicrosPerSecond);
  last_stamp_.assign(stamp.data(), stamp.size());
  last_stamp_micros_ = now;
}

void TraceSummary::add_record(const Frame& frame, const Record& r) {
  ++records_[static_cast<std::size_t>(r.mode)];
  add_stamp(frame.stamp);
  assembler_.add_record(frame, r);

  if (r.group == Group::Time && start_utc_.empty() && !r.value_texts[column::kStartDate].empty()) {
    start_utc_.assign(r.value_texts[column::kStartDate].data(),
                      r.value_texts[column::kStartDate].size());
  }

  if (r.mode == Mode::Chn || r.mode == Mode::Rel) {
    for (std::size_t i = 0; i < r.value_count; ++i) {
      if (r.values[i].wrapped()) ++wrapped_;
    }
  }

  if (r.mode != Mode::Abs && r.mode != Mode::Ref) return;

  switch (r.group) {
    case Group::Time: {
      std::uint64_t elapsed = r.values[column::kElapsedTime].absolute();
      if (!has_elapsed_) first_elapsed_ = elapsed;
      has_elapsed_ = true;
      last_elapsed_ = elapsed;
      break;
    }
    case Group::ProcessSet: {
      std::uint64_t ws = r.values[column::kWorkingSet].absolute();
      std::uint64_t priv = r.values[column::kPrivateUsage].absolute();
      working_set_.add(ws, source_, frame.line);
      peak_working_set_.add(r.values[column::kPeakWorkingSet].absolute(), source_, frame.line);
      private_usage_.add(priv, source_, frame.line);
      break;
    }
    case Group::MemoryCommit: {
      std::uint64_t commit = r.values[column::kCommitTotal].absolute();
      commit_pages_.add(commit, source_, frame.line);
      break;
    }
    case Group::MemoryLoad: {
      std::uint64_t load = r.values[column::kMemoryLoad].absolute();
      memory_load_.add(load, source_, frame.line);
      break;
    }
    default: break;
  }
}

void TraceSummary::add_thread(const Frame& frame, const ThreadRecord& thread) {
  ++thread_records_;
  add_stamp(frame.stamp);
  assembler_.add_thread(frame, thread);
}

void TraceSummary::add_header(const Frame& frame, const HeaderRecord& /*header*/) {
  assembler_.add_other_line(frame);
  ++headers_;
  add_stamp(frame.stamp);
}

void TraceSummary::add_probe(const Frame& frame, const ProbeLine& probe) {
  assembler_.add_other_line(frame);
  ++probes_;
  add_stamp(frame.stamp);
  switch (probe.kind) {
    case ProbeKind::Memory:
      working_set_.add(probe.figures[1], source_, frame.line);
      memory_load_.add(probe.figures[0], source_, frame.line);
      return;
    case ProbeKind::MemoryWarning: ++memory_warnings_; break;
    case ProbeKind::PageWarning: ++page_warnings_; break;
    case ProbeKind::Times: return;
  }
  if (warnings_.size() >= kMaxWarningsKept) return;
  Warning w;
  w.source = source_;
  w.line = frame.line;
  w.stamp.assign(frame.stamp.data(), frame.stamp.size());
  w.kind = probe.kind;
  w.mark = bounded_text(probe.mark_text, kMaxStepNameBytes);
  w.class_name = bounded_text(probe.class_name, kMaxStepNameBytes);
  w.function_name = bounded_text(probe.function_name, kMaxStepNameBytes);
  w.information = bounded_text(probe.information, kMaxStepNameBytes);
  w.text.assign(probe.text.data(), probe.text.size());
  warnings_.push_back(std::move(w));
}

void TraceSummary::add_start(const Frame& frame, const StartLine& start) {
  assembler_.add_other_line(frame);
  ++starts_;
  add_stamp(frame.stamp);
  if (start_from_line_) return;
  start_from_line_ = true;
  start_utc_.assign(start.utc_date.data(), start.utc_date.size());
  has_start_seconds_ = true;
  start_seconds_ = start.seconds_since_1601;
}

void TraceSummary::add_unparsed(std::uint64_t line, std::string_view reason) {
  ++unparsed_count_;
  if (unparsed_.size() >= kMaxUnparsedKept) return;
  unparsed_.push_back(Unparsed{source_, line, std::string(reason)});
}

}  // namespace zemapcs_report
