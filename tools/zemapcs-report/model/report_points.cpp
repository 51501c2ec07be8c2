/*
 * Joins consecutive records into one open report and hands it to the sink when something shows
 * that it is complete: a record that does not fit, a thread record, another line of the detailed
 * channel, a new input or the end. Each record's figures pass through apply, which turns changes
 * into levels with the help of the chain and the latest reference point. Those two outlive the
 * single report and are reset for each input. finish must be called at the end, or the last report
 * stays behind.
 */
#include "model/report_points.h"

#include <limits>

#include "read/layout.h"
#include "model/saturating.h"

namespace zemapcs_report {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Stops at the signed limit, since a plain cast of a larger figure would turn negative.
std::int64_t absolute_value(const Number& n) {
  std::uint64_t v = n.absolute();
  return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
}

}  // namespace

// Chains with different numbers have different unknown starts, so their values cannot be
// subtracted. Values 5 and 12 on the same chain give 7.
std::optional<std::int64_t> level_difference(const Level& from, const Level& to) {
  if (!from.known || !to.known || from.chain != to.chain) return std::nullopt;
  return saturating_sub(to.value, from.value);
}

// The flush keeps the first record of this input from joining the last report of the previous one
// when their texts are equal.
void ReportAssembler::begin_source(std::uint32_t source) {
  flush();
  source_ = source;
  ++next_chain_;  // each input's chain starts on a footing of its own
  clock_ = StampClock{};
  chain_ = {};
  reference_levels_ = {};
}

void ReportAssembler::add_other_line(const Frame& frame) {
  if (frame.channel == Channel::Detailed) flush();
}

void ReportAssembler::finish() { flush(); }

// The sink may swap in another point, so after this the contents of point_ mean nothing until
// start has filled them.
void ReportAssembler::flush() {
  if (!open_) return;
  open_ = false;
  sink_(point_);
}

template <typename R>
bool ReportAssembler::same_report(const R& r) const {
  if (!open_) return false;
  // Every record of the open report has its lead fields: one that the
  // reader found equal to the last of them has them too.
  if (r.same_lead_as_line != 0 && r.same_lead_as_line == record_line_) return true;
  return r.mode == point_->mode && r.mark_text == point_->mark_text && r.class_name == point_->class_name &&
         r.function_name == point_->function_name && r.information == point_->information &&
         r.reference == point_->reference;
}

// The groups of one report come in rising order. A group that repeats or falls back, as when a
// loop reports the same texts twice, therefore begins a new report even though all the lead fields
// match.
bool ReportAssembler::continues(const Record& r) const {
  return static_cast<int>(r.group) > static_cast<int>(last_group_) && same_report(r);
}

// The point may hold an older report's contents, so every field has to be set here; a field added
// to ReportPoint needs its line too. Clearing the levels leaves a figure unknown when this report
// has no record for it.
template <typename R>
void ReportAssembler::start(const Frame& frame, const R& r) {
  flush();
  open_ = true;
  point_->source = source_;
  point_->line = frame.line;
  point_->stamp.assign(frame.stamp.data(), frame.stamp.size());
  point_->has_time = false;
  point_->time_micros = 0;
  point_->fraction_digits = 0;
  if (std::optional<StampTime> stamp = frame_time(frame)) {
    point_->has_time = true;
    point_->time_micros = clock_.add(*stamp);
    point_->fraction_digits = stamp->fraction_digits;
  }
  point_->mode = r.mode;
  point_->mark = r.mark;
  point_->mark_text.assign(r.mark_text.data(), r.mark_text.size());
  point_->class_name.assign(r.class_name.data(), r.class_name.size());
  point_->function_name.assign(r.function_name.data(), r.function_name.size());
  point_->information.assign(r.information.data(), r.information.size());
  point_->levels = {};
  point_->thread = ThreadFacts{};
  point_->reference.assign(r.reference.data(), r.reference.size());
}

// After "Ref:" 100, changes of +5 and +3 on the chain give 105 and 108; a "Rel:" change of +20
// then gives 120 and leaves the chain at 108. "Abs:" moves neither the chain nor the reference
// point.
void ReportAssembler::apply(Figure f, const Record& r, std::int64_t value) {
  const std::size_t i = static_cast<std::size_t>(f);
  Level& level = point_->levels[i];
  level.line = record_line_;
  switch (r.mode) {
    case Mode::Abs: level = Level{true, 0, value, record_line_}; break;
    case Mode::Ref:
      level = Level{true, 0, value, record_line_};
      chain_[i] = level;
      reference_levels_[i] = level;
      break;
    case Mode::Rel:
      // Before the input's first reference point the level stays unknown, with just its line set.
      if (reference_levels_[i].known) {
        level = Level{true, 0, saturating_add(reference_levels_[i].value, value), record_line_};
      }
      break;
    case Mode::Chn:
      if (!chain_[i].known) {
        // A chain without a reference point before it: its own footing.
        chain_[i] = Level{true, next_chain_, 0};
      }
      chain_[i].value = saturating_add(chain_[i].value, value);
      level = chain_[i];
      level.line = record_line_;
      break;
  }
}

void ReportAssembler::add_thread(const Frame& frame, const ThreadRecord& t) {
  // No group order is checked here: the flush below closes the report, so a later record with the
  // same texts starts another.
  if (!same_report(t)) start(frame, t);
  ThreadFacts& facts = point_->thread;
  facts.known = true;
  facts.process_id = t.process_id;
  facts.thread_id = t.thread_id;
  auto micros = [](std::uint64_t v) {
    return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
  };
  facts.thread_cpu_micros = saturating_add(micros(t.thread_kernel_micros), micros(t.thread_user_micros));
  facts.process_cpu_micros =
      saturating_add(micros(t.process_kernel_micros), micros(t.process_user_micros));
  facts.name.assign(t.thread_name.data(), t.thread_name.size());
  flush();
}

void ReportAssembler::add_record(const Frame& frame, const Record& r) {
  if (!continues(r)) start(frame, r);
  last_group_ = r.group;
  // Set after continues, which compares against the line of the record before, and ahead of apply,
  // which stores this line in the levels.
  record_line_ = frame.line;
  const bool change = r.mode == Mode::Chn || r.mode == Mode::Rel;
  auto value = [&](std::size_t column) {
    return change ? r.value(column).change() : absolute_value(r.value(column));
  };
  switch (r.group) {
    case Group::Time:
      apply(Figure::CpuSeconds, r, saturating_add(value(column::kKernelTime), value(column::kUserTime)));
      apply(Figure::ElapsedSeconds, r, value(column::kElapsedTime));
      break;
    case Group::ProcessPage: apply(Figure::PageFaults, r, value(column::kPageFaults)); break;
    case Group::ProcessSet:
      apply(Figure::PeakWorkingSet, r, value(column::kPeakWorkingSet));
      apply(Figure::WorkingSet, r, value(column::kWorkingSet));
      apply(Figure::PrivateUsage, r, value(column::kPrivateUsage));
      break;
    case Group::MemoryLoad: apply(Figure::MemoryLoad, r, value(column::kMemoryLoad)); break;
    case Group::MemoryCommit: apply(Figure::CommitPages, r, value(column::kCommitTotal)); break;
    // Other groups add no figure, but they have already moved last_group_ and record_line_ on, so
    // the report continues through them.
    default: break;
  }
}

}  // namespace zemapcs_report
