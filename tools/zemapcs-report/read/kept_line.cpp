/*
 * Copies a parsed line's texts into one buffer and points its views there, so the line outlives
 * the text it was parsed from. Each keep() sets the kind and the matching body, then copy_texts()
 * measures, copies and repoints. for_each_text() is the one walk behind these steps, and spans_
 * holds an offset and size for each view in its order. kind_ must be set before a walk, since it
 * picks the views visited.
 */
#include "read/kept_line.h"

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
  spans_ = other.spans_;
  // Until this call the copied views still point into the other line's buffer. Only the stamp and
  // the body of kind_ are repointed, so no other body's texts may be read.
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
  spans_ = other.spans_;
  // Needed after a move too: a short string can keep its bytes inside the object, so they may now
  // stand at another address.
  point_views();
  return *this;
}

// Hands out the views by reference, so a visitor can read or replace them. The order must not
// depend on their contents, because slots are matched by position; the longest walks visit seven
// views.
template <typename Visit>
void KeptLine::for_each_text(Visit&& visit) {
  visit(frame_.stamp);
  switch (kind_) {
    case Kind::Record:
      for (std::string_view* t : {&record_.reference, &record_.mark_text, &record_.class_name,
                                  &record_.function_name, &record_.information}) {
        visit(*t);
      }
      // One copy serves all the values: value_spans are offsets from the start of this text and
      // hold wherever it stands.
      visit(record_.values_text);
      return;
    case Kind::Thread:
      for (std::string_view* t : {&thread_.reference, &thread_.mark_text, &thread_.class_name,
                                  &thread_.function_name, &thread_.information, &thread_.thread_name}) {
        visit(*t);
      }
      return;
    case Kind::Probe:
      for (std::string_view* t :
           {&probe_.mark_text, &probe_.class_name, &probe_.function_name, &probe_.information, &probe_.text}) {
        visit(*t);
      }
      return;
    case Kind::Start: visit(start_.utc_date); return;
    case Kind::Header: return;
  }
}

void KeptLine::copy_texts() {
  std::size_t total = 0;
  for_each_text([&](std::string_view& t) { total += t.size(); });
  // Sized once before copying. The source texts must not lie in bytes_ itself, which this may move
  // or overwrite. With a stamp of 12 bytes and a reference of 3, the spans begin {0, 12}, {12, 3}.
  bytes_.resize(total);
  std::size_t at = 0;
  std::size_t slot = 0;
  for_each_text([&](std::string_view& t) {
    spans_[slot++] = {at, t.size()};
    if (!t.empty()) std::memcpy(&bytes_[at], t.data(), t.size());
    at += t.size();
  });
  point_views();
}

void KeptLine::point_views() {
  std::size_t slot = 0;
  for_each_text([&](std::string_view& t) {
    const auto [offset, size] = spans_[slot++];
    t = std::string_view(bytes_).substr(offset, size);
  });
}

void KeptLine::keep(const Frame& frame, const Record& record) {
  kind_ = Kind::Record;
  frame_ = frame;
  record_ = record;
  copy_texts();
}

void KeptLine::keep(const Frame& frame, const ProbeLine& probe) {
  kind_ = Kind::Probe;
  frame_ = frame;
  probe_ = probe;
  copy_texts();
}

void KeptLine::keep(const Frame& frame, const StartLine& start) {
  kind_ = Kind::Start;
  frame_ = frame;
  start_ = start;
  copy_texts();
}

void KeptLine::keep(const Frame& frame, const ThreadRecord& thread) {
  kind_ = Kind::Thread;
  frame_ = frame;
  thread_ = thread;
  copy_texts();
}

void KeptLine::keep(const Frame& frame, const HeaderRecord& header) {
  kind_ = Kind::Header;
  frame_ = frame;
  header_ = header;
  copy_texts();
}

// The caller casts by kind(). The pointer leads into this object, so it does not follow the line
// when a vector moves it.
const void* KeptLine::body() const {
  switch (kind_) {
    case Kind::Record: return &record_;
    case Kind::Thread: return &thread_;
    case Kind::Header: return &header_;
    case Kind::Probe: return &probe_;
    case Kind::Start: return &start_;
  }
  return nullptr;
}

}  // namespace zemapcs_report
