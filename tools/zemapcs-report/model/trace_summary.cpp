/*
 * Gathers a trace's lines into counts, peaks, chart series and the step tree. Each add function
 * takes one kind of parsed line, updates its counters and passes the line to the assembler, which
 * hands back finished reports through report_finished(). Reports and new probe highs are then
 * applied at once, or queued as events when an event sink is set. Applying has two halves: one
 * keeps the peaks and the tree, the other the chart series. Call begin_source() before the lines
 * of an input and finish() after the last one, since peaks still waiting for a step are settled
 * there.
 */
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

void Peak::add(std::uint64_t v, const TracePlace& where) {
  if (higher(v)) take(v, where);
}

// Replaces the peak without comparing, so that a caller can also move it to another line with an
// equal value; add() would refuse that.
void Peak::take(std::uint64_t v, const TracePlace& where) {
  seen = true;
  value = v;
  source = where.source;
  line = where.line;
  stamp = where.stamp;
  step = where.step;
}

TracePlace TraceSummary::place(const Frame& frame, Mark mark, std::string_view class_name,
                               std::string_view function_name) const {
  TracePlace where;
  where.source = source_;
  where.line = frame.line;
  where.stamp.assign(frame.stamp.data(), frame.stamp.size());
  // Only In and Out marks name a step by their own texts. For other marks the step stays empty
  // here and is looked up later among the open steps.
  if (mark == Mark::In || mark == Mark::Out) {
    where.step = bounded_text(class_name, kMaxStepNameBytes) + ":" +
                 bounded_text(function_name, kMaxStepNameBytes);
  }
  return where;
}

// Gives waiting probe peaks the step that is open when report p arrives. A null p, used at the end
// of an input, drops them with no step, so that none picks up a step from the next input.
void TraceSummary::place_pending_peaks(const ReportPoint* p) {
  if (pending_peaks_.empty()) return;
  const StepTree::Name* open = p != nullptr ? tree_.innermost_open(*p) : nullptr;
  std::size_t kept = 0;
  for (Peak* pending : pending_peaks_) {
    // A probe line's peak is of the first report after it.
    if (p != nullptr && p->line <= pending->line) {
      pending_peaks_[kept++] = pending;
    } else if (open != nullptr) {
      pending->step = open->class_name + ":" + open->function_name;
    }
  }
  pending_peaks_.resize(kept);
}

void TraceSummary::add_probe_peak(Peak& peak, std::uint64_t value, Mark mark, const TracePlace& where) {
  if (!peak.higher(value)) return;
  peak.add(value, where);
  // The list holds pointers to peak members, so a peak that rises several times before the next
  // report must be listed just once; its latest place is already in the peak itself.
  if (mark != Mark::In && mark != Mark::Out &&
      std::find(pending_peaks_.begin(), pending_peaks_.end(), &peak) == pending_peaks_.end()) {
    pending_peaks_.push_back(&peak);
  }
}

void TraceSummary::add_probe_highs(const Frame& frame, const ProbeLine& probe) {
  const std::uint64_t working_set = probe.figures[1];
  const std::uint64_t memory_load = probe.figures[0];
  // The seen flag lets the first probe line count even if its figures are zero. With highs of 40
  // MB and 70%, a line with 42 MB and 65% sets only the working set flag, and the load high stays
  // at 70.
  const bool working_set_high = !probe_seen_ || working_set > probe_working_set_high_;
  const bool memory_load_high = !probe_seen_ || memory_load > probe_memory_load_high_;
  // The place is made only for a new high: most lines are not one.
  if (!working_set_high && !memory_load_high) return;
  probe_seen_ = true;
  probe_working_set_high_ = std::max(probe_working_set_high_, working_set);
  probe_memory_load_high_ = std::max(probe_memory_load_high_, memory_load);
  ReportSideEvent at_once;
  // With a sink the event is a slot to be filled in and applied later; without one it is a local
  // that is applied at the end of this function. Slots are reused, so each field that
  // apply_to_steps() reads for this kind has to be set.
  ReportSideEvent& event = events_ ? events_->next_event(*this) : at_once;
  event.kind = ReportSideEvent::Kind::ProbeHighs;
  event.probe_place = place(frame, probe.mark, probe.class_name, probe.function_name);
  event.probe_mark = probe.mark;
  event.working_set_high = working_set_high;
  event.memory_load_high = memory_load_high;
  event.working_set_mb = working_set;
  event.memory_load_percent = memory_load;
  if (!events_) apply(event);
}

// The two halves change separate state: peaks, waiting peaks and the tree in one, the series in
// the other. Events must reach the steps half in trace order, because open steps depend on the
// reports before.
void TraceSummary::apply(const ReportSideEvent& event) {
  apply_to_steps(event);
  apply_to_charts(event);
}

void TraceSummary::apply_to_charts(const ReportSideEvent& event) {
  if (event.kind == ReportSideEvent::Kind::Report) add_point_to_charts(*event.point);
}

void TraceSummary::apply_to_steps(const ReportSideEvent& event) {
  if (event.kind == ReportSideEvent::Kind::Report) {
    add_point_to_steps(*event.point, event.record_stamps);
    return;
  }
  if (event.working_set_high) add_probe_peak(working_set_, event.working_set_mb, event.probe_mark, event.probe_place);
  if (event.memory_load_high) {
    add_probe_peak(memory_load_, event.memory_load_percent, event.probe_mark, event.probe_place);
  }
}

void TraceSummary::add_level_peaks(const ReportPoint& p, const RecordStamps& record_stamps) {
  const StepTree::Name* open = nullptr;
  bool open_known = false;
  auto check = [&](Peak& peak, Figure f, Group g) {
    const Level& level = p.level(f);
    if (!level.absolute()) return;
    // A level below zero counts as 0, since the cast alone would turn it into a huge peak.
    const std::uint64_t value = level.value < 0 ? 0 : static_cast<std::uint64_t>(level.value);
    // Of equal highs the first line counts: a probe line read before this
    // report was complete may hold one from a later line.
    const bool earlier = peak.seen && value == peak.value && level.line < peak.line &&
                         peak.source == sources_[p.source];
    if (!peak.higher(value) && !earlier) return;
    TracePlace where;
    where.source = sources_[p.source];
    where.line = level.line;
    // The group's latest record supplies the stamp only if it is the very line the level came
    // from; otherwise the report's own stamp is used.
    const RecordStamp& record = record_stamps[static_cast<std::size_t>(g)];
    where.stamp = record.line == level.line ? record.stamp.str() : p.stamp;
    if (p.mark == Mark::In || p.mark == Mark::Out) {
      where.step = bounded_text(p.class_name, kMaxStepNameBytes) + ":" +
                   bounded_text(p.function_name, kMaxStepNameBytes);
    } else {
      // The tree is asked at most once a report, and only when a peak changes. The separate flag
      // is needed because null is also a valid answer, meaning that no step is open.
      if (!open_known) open = tree_.innermost_open(p);
      open_known = true;
      if (open != nullptr) where.step = open->class_name + ":" + open->function_name;
    }
    peak.take(value, where);
    pending_peaks_.erase(std::remove(pending_peaks_.begin(), pending_peaks_.end(), &peak), pending_peaks_.end());
  };
  check(working_set_, Figure::WorkingSet, Group::ProcessSet);
  check(peak_working_set_, Figure::PeakWorkingSet, Group::ProcessSet);
  check(private_usage_, Figure::PrivateUsage, Group::ProcessSet);
  check(commit_pages_, Figure::CommitPages, Group::MemoryCommit);
  check(memory_load_, Figure::MemoryLoad, Group::MemoryLoad);
}

TraceSummary::TraceSummary() : assembler_([this](std::unique_ptr<ReportPoint>& p) { report_finished(p); }) {}

void TraceSummary::report_finished(std::unique_ptr<ReportPoint>& p) {
  if (!events_) {
    add_point(*p, record_stamps_);
    return;
  }
  ReportSideEvent& event = events_->next_event(*this);
  event.kind = ReportSideEvent::Kind::Report;
  // The slot's point (applied long ago, or new) goes to the assembler, its
  // strings' storage with it.
  if (!event.point) event.point = std::make_unique<ReportPoint>();
  // Swapping gives the assembler a point to refill and saves an allocation for each report.
  event.point.swap(p);
  // The stamps are copied because the next records overwrite record_stamps_, possibly before this
  // event is applied.
  event.record_stamps = record_stamps_;
}

void TraceSummary::begin_source(std::string_view name) {
  source_.assign(name.data(), name.size());
  const auto index = static_cast<std::uint32_t>(sources_.size());
  // Reports carry this index, and add_level_peaks() uses it to look up the name, so an entry must
  // keep its position once added.
  sources_.push_back(source_);
  assembler_.begin_source(index);
  place_pending_peaks(nullptr);
  tree_.begin_source(index);
}

void TraceSummary::finish() {
  // The assembler goes first so that a report it still holds can settle waiting peaks and enter
  // the tree before both are closed.
  assembler_.finish();
  place_pending_peaks(nullptr);
  tree_.finish();
}

void TraceSummary::add_point(const ReportPoint& p, const RecordStamps& record_stamps) {
  add_point_to_steps(p, record_stamps);
  add_point_to_charts(p);
}

void TraceSummary::add_point_to_steps(const ReportPoint& p, const RecordStamps& record_stamps) {
  // The tree comes last: waiting peaks and level peaks both ask which step is open before this
  // report, and adding it first could open or close a step under them.
  place_pending_peaks(&p);
  add_level_peaks(p, record_stamps);
  tree_.add(p);
}

void TraceSummary::add_point_to_charts(const ReportPoint& p) {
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
    // A reference text that does not parse leaves ref_known false, which keeps it apart from a
    // real reference number 0.
    if (auto n = parse_number(p.reference)) {
      ref_known = true;
      ref_number = n->magnitude;
    }
  }
  // Levels that are not absolute add no sample, so a series can hold fewer points than there are
  // reports.
  auto chart = [&](Series& series, Figure f) {
    const Level& level = p.level(f);
    if (!level.absolute()) return;
    const std::uint64_t value = level.value < 0 ? 0 : static_cast<std::uint64_t>(level.value);
    series.add(value, level.line, ref, ref_known, ref_number, origin);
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

void TraceSummary::add_stamp(const Frame& frame) {
  const std::string_view stamp = frame.stamp;
  std::optional<StampTime> time = frame_time(frame);
  if (!time) return;
  std::int64_t now = span_clock_.add(*time);
  // The coarsest stamp decides: one stamp without a fraction brings this to 0, and the span texts
  // then use whole seconds.
  fraction_digits_ = std::min(fraction_digits_, time->fraction_digits);
  if (!has_span_) {
    first_stamp_.assign(stamp.data(), stamp.size());
    has_span_ = true;
  } else if (now > last_stamp_micros_) {
    // A clock set back adds nothing.
    span_micros_ += now - last_stamp_micros_;
  }
  stamp_span_ = static_cast<std::uint64_t>(span_micros_ / kMicrosPerSecond);
  last_stamp_.assign(stamp);
  last_stamp_micros_ = now;
}

void TraceSummary::add_record(const Frame& frame, const Record& r) {
  ++records_[static_cast<std::size_t>(r.mode)];
  add_own_stamp(frame);
  assembler_.add_record(frame, r);
  // After the assembler: a record that starts a report hands the previous
  // one on first, which reads its own records' stamps.
  if (r.group == Group::ProcessSet || r.group == Group::MemoryLoad || r.group == Group::MemoryCommit) {
    RecordStamp& kept = record_stamps_[static_cast<std::size_t>(r.group)];
    kept.line = frame.line;
    kept.stamp.assign(frame.stamp);
  }

  // The first start date found in a Time record is kept, but the first start line replaces it in
  // add_start(). Once either has given a date, later Time records leave it alone.
  if (r.group == Group::Time && start_utc_.empty() && !r.value_text(column::kStartDate).empty()) {
    const std::string_view date = r.value_text(column::kStartDate);
    start_utc_.assign(date.data(), date.size());
  }

  if (r.mode == Mode::Chn || r.mode == Mode::Rel) {
    for (std::size_t i = 0; i < r.value_count; ++i) {
      // Counts values, not records: one record with two wrapped values adds 2.
      if (r.value(i).wrapped()) ++wrapped_;
    }
  }

  if (r.group == Group::Time && (r.mode == Mode::Abs || r.mode == Mode::Ref)) {
    std::uint64_t elapsed = r.value(column::kElapsedTime).absolute();
    // The flag marks the first reading, since an elapsed time of 0 is valid. Readings of 65, 66
    // and 68 leave 65 as first and 68 as last.
    if (!has_elapsed_) first_elapsed_ = elapsed;
    has_elapsed_ = true;
    last_elapsed_ = elapsed;
  }
}

void TraceSummary::add_thread(const Frame& frame, const ThreadRecord& thread) {
  ++thread_records_;
  add_own_stamp(frame);
  assembler_.add_thread(frame, thread);
}

void TraceSummary::add_header(const Frame& frame, const HeaderRecord& /*header*/) {
  // The assembler is told of lines that belong to no report as well, here and for probe and start
  // lines, so it sees these kinds in trace order along with the records.
  assembler_.add_other_line(frame);
  ++headers_;
  add_own_stamp(frame);
}

void TraceSummary::add_probe(const Frame& frame, const ProbeLine& probe) {
  assembler_.add_other_line(frame);
  ++probes_;
  add_own_stamp(frame);
  // Memory and Times lines are done here and return; only the two warning kinds go on to be stored
  // below.
  switch (probe.kind) {
    case ProbeKind::Memory: add_probe_highs(frame, probe); return;
    case ProbeKind::MemoryWarning: ++memory_warnings_; break;
    case ProbeKind::PageWarning: ++page_warnings_; break;
    case ProbeKind::Times: return;
  }
  // The counters above have already risen, so totals stay exact when the list is full and only the
  // details of further warnings are dropped.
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
  add_own_stamp(frame);
  // Later start lines are still counted, but the date and seconds stay those of the first one
  // across all inputs.
  if (start_from_line_) return;
  start_from_line_ = true;
  start_utc_.assign(start.utc_date.data(), start.utc_date.size());
  has_start_seconds_ = true;
  start_seconds_ = start.seconds_since_1601;
}

void TraceSummary::add_unparsed(std::uint64_t line, std::string_view reason) {
  // Counted before the limit is tested, so the count can exceed the number of lines kept.
  ++unparsed_count_;
  if (unparsed_.size() >= kMaxUnparsedKept) return;
  unparsed_.push_back(Unparsed{source_, line, std::string(reason)});
}

}  // namespace zemapcs_report
