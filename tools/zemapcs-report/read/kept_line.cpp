#include "read/kept_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zemapcs_report {

KeptLine& KeptLine::operator=(const KeptLine& other) {
  if (this == &other) return *this;
  kind_ = other.kind_;
  frame_ = other.frame_;
  record_ = other.record_;
  probe_ = other.probe_;
  start_ = other.start_;
  thread_ = other.thread_;
  header_ = other.header_;
  bytes_ = other.bytes_;
  used_ = other.used_;
  spans_ = other.spans_;
  point_views();
  return *this;
}

KeptLine& KeptLine::operator=(KeptLine&& other) noexcept {
  kind_ = other.kind_;
  frame_ = other.frame_;
  record_ = other.record_;
  probe_ = other.probe_;
  start_ = other.start_;
  thread_ = other.thread_;
  header_ = other.header_;
  bytes_ = std::move(other.bytes_);
  used_ = other.used_;
  spans_ = other.spans_;
  point_views();
  return *this;
}

void KeptLine::begin(Kind kind, const Frame& frame, std::size_t bytes) {
  kind_ = kind;
  frame_ = frame;
  spans_ = {};
  bytes_.resize(bytes + frame.stamp.size());
  used_ = 0;
  put(kStamp, frame.stamp);
}

void KeptLine::put(std::size_t slot, std::string_view t) {
  spans_[slot] = {used_, t.size()};
  if (!t.empty()) std::memcpy(&bytes_[used_], t.data(), t.size());
  used_ += t.size();
}

void KeptLine::keep(const Frame& frame, const Record& r) {
  std::size_t total = r.reference.size() + r.mark_text.size() + r.class_name.size() + r.function_name.size() +
                      r.information.size();
  for (std::size_t i = 0; i < r.value_count; ++i) total += r.value_texts[i].size();
  begin(Kind::Record, frame, total);
  record_.group = r.group;
  record_.mode = r.mode;
  record_.mark = r.mark;
  record_.value_count = r.value_count;
  std::copy_n(r.values.begin(), r.value_count, record_.values.begin());
  put(kReference, r.reference);
  put(kMark, r.mark_text);
  put(kClass, r.class_name);
  put(kFunction, r.function_name);
  put(kInformation, r.information);
  for (std::size_t i = 0; i < r.value_count; ++i) put(kFirstValue + i, r.value_texts[i]);
  point_views();
}

void KeptLine::keep(const Frame& frame, const ProbeLine& p) {
  begin(Kind::Probe, frame,
        p.mark_text.size() + p.class_name.size() + p.function_name.size() + p.information.size() + p.text.size());
  probe_ = p;
  put(kMark, p.mark_text);
  put(kClass, p.class_name);
  put(kFunction, p.function_name);
  put(kInformation, p.information);
  put(kProbeText, p.text);
  point_views();
}

void KeptLine::keep(const Frame& frame, const StartLine& s) {
  begin(Kind::Start, frame, s.utc_date.size());
  start_ = s;
  put(kStartDate, s.utc_date);
  point_views();
}

void KeptLine::keep(const Frame& frame, const ThreadRecord& t) {
  begin(Kind::Thread, frame,
        t.reference.size() + t.mark_text.size() + t.class_name.size() + t.function_name.size() +
            t.information.size() + t.thread_name.size());
  thread_ = t;
  put(kReference, t.reference);
  put(kMark, t.mark_text);
  put(kClass, t.class_name);
  put(kFunction, t.function_name);
  put(kInformation, t.information);
  put(kThreadName, t.thread_name);
  point_views();
}

void KeptLine::keep(const Frame& frame, const HeaderRecord& header) {
  begin(Kind::Header, frame, 0);
  header_ = header;
  point_views();
}

void KeptLine::point_views() {
  frame_.stamp = text(kStamp);
  switch (kind_) {
    case Kind::Record:
      record_.reference = text(kReference);
      record_.mark_text = text(kMark);
      record_.class_name = text(kClass);
      record_.function_name = text(kFunction);
      record_.information = text(kInformation);
      for (std::size_t i = 0; i < record_.value_count; ++i) record_.value_texts[i] = text(kFirstValue + i);
      return;
    case Kind::Probe:
      probe_.mark_text = text(kMark);
      probe_.class_name = text(kClass);
      probe_.function_name = text(kFunction);
      probe_.information = text(kInformation);
      probe_.text = text(kProbeText);
      return;
    case Kind::Start: start_.utc_date = text(kStartDate); return;
    case Kind::Thread:
      thread_.reference = text(kReference);
      thread_.mark_text = text(kMark);
      thread_.class_name = text(kClass);
      thread_.function_name = text(kFunction);
      thread_.information = text(kInformation);
      thread_.thread_name = text(kThreadName);
      return;
    case Kind::Header: return;
  }
}

}  // namespace zemapcs_report
