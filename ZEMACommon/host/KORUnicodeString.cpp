/*
 * Keeps the host string's bytes either in a small buffer inside the object or in a heap block it
 * owns, and builds copying, joining, replacing and decimal conversion on that. Copies and
 * formatted numbers go through assign, which replaces the content; the joining operators go
 * through append, which grows the storage by way of reserve. Both leave text_ zero-terminated at
 * length_. Input may lie in the string's own storage, so an old block is freed only after its
 * bytes are copied.
 */
#include "ZEMACommon/host/KORUnicodeString.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "ZEMACommon/base/Decimal.h"
#include "ZEMACommon/host/TextAccess.h"
#include "ZEMACommon/host/TextView.h"

using zema::viewOf;

// text_ points into the object itself here, so a memberwise copy would point at another object's
// buffer; copies and moves therefore all start from this state.
KORUnicodeString::KORUnicodeString() noexcept
    : text_(local_), length_(0), capacity_(0), local_{'\0'} {}

KORUnicodeString::KORUnicodeString(const char* text) : KORUnicodeString() {
  const std::string_view view = viewOf(text);
  assign(view.data(), view.size());
}

KORUnicodeString::KORUnicodeString(const KORUnicodeString& other) : KORUnicodeString() {
  assign(other.text_, other.length_);
}

// Delegating first gives the move assignment a valid empty string to work on, with no heap block
// to free.
KORUnicodeString::KORUnicodeString(KORUnicodeString&& other) noexcept : KORUnicodeString() {
  *this = std::move(other);
}

KORUnicodeString& KORUnicodeString::operator=(const KORUnicodeString& other) {
  if (this != &other) {
    assign(other.text_, other.length_);
  }
  return *this;
}

// The other string's heap storage changes hands; a text that lives in the
// other string itself is copied (it fits here without the heap).
KORUnicodeString& KORUnicodeString::operator=(KORUnicodeString&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  if (other.onHeap()) {
    if (onHeap()) {
      delete[] text_;
    }
    text_ = other.text_;
    capacity_ = other.capacity_;
    // Must come before the terminator is written through other.text_ below, which would otherwise
    // blank the block just taken over.
    other.text_ = other.local_;
    other.capacity_ = 0;
  } else {
    std::memcpy(text_, other.text_, other.length_ + 1);  // fits: ours holds at least as much
  }
  length_ = other.length_;
  other.length_ = 0;
  other.text_[0] = '\0';
  return *this;
}

KORUnicodeString::~KORUnicodeString() {
  if (onHeap()) {
    delete[] text_;
  }
}

// Heap capacity always exceeds kLocalBytes, since a block is allocated only for a text that did
// not fit; a string never returns to its local buffer except by being moved from.
std::size_t KORUnicodeString::room() const { return onHeap() ? capacity_ : kLocalBytes; }

void KORUnicodeString::reserve(std::size_t length) {
  if (length <= room()) {
    return;
  }
  // Grows by half again at least, so that appending stays linear.
  std::size_t capacity = room() + room() / 2;
  // From the local 15 bytes, a request for 16 gets 15 + 7 = 22, while a request for 100 gets
  // exactly 100.
  if (capacity < length) {
    capacity = length;
  }
  // Allocated before any member changes, so a throwing new leaves the string as it was.
  char* grown = new char[capacity + 1];
  std::memcpy(grown, text_, length_ + 1);
  if (onHeap()) {
    delete[] text_;
  }
  text_ = grown;
  capacity_ = capacity;
}

void KORUnicodeString::assign(const char* text, std::size_t length) {
  if (length > room()) {
    // The text may lie in this string's own storage: keep it until copied.
    char* grown = new char[length + 1];
    std::memcpy(grown, text, length);
    if (onHeap()) {
      delete[] text_;
    }
    text_ = grown;
    // Exact, without the slack reserve adds: a later append that exceeds it grows by half.
    capacity_ = length;
  } else if (length > 0) {
    // memmove because the source may overlap this storage; a zero length skips it, so text is then
    // never read.
    std::memmove(text_, text, length);
  }
  length_ = length;
  text_[length_] = '\0';
}

void KORUnicodeString::append(const char* text, std::size_t length) {
  if (length == 0) {
    return;
  }
  if (length_ + length > room()) {
    // The text may be this string's own (s += s): find it again in the
    // storage that growing moves it to.
    const bool own = text >= text_ && text < text_ + length_ + 1;
    const std::size_t offset = own ? static_cast<std::size_t>(text - text_) : 0;
    reserve(length_ + length);
    if (own) {
      text = text_ + offset;
    }
  }
  // Appending "abc" to itself copies bytes 0 to 2 onto 3 to 5, overwriting the old terminator, so
  // a new one is written after the length is updated.
  std::memmove(text_ + length_, text, length);
  length_ += length;
  text_[length_] = '\0';
}

KORUnicodeString KORUnicodeString::operator+(const KORUnicodeString& other) const {
  KORUnicodeString result(*this);
  result.append(other.text_, other.length_);
  return result;
}

KORUnicodeString KORUnicodeString::operator+(const char* text) const {
  KORUnicodeString result(*this);
  const std::string_view view = viewOf(text);
  result.append(view.data(), view.size());
  return result;
}

KORUnicodeString& KORUnicodeString::operator+=(const KORUnicodeString& other) {
  append(other.text_, other.length_);
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(const char* text) {
  const std::string_view view = viewOf(text);
  append(view.data(), view.size());
  return *this;
}

KORUnicodeString operator+(const char* text, const KORUnicodeString& string) {
  KORUnicodeString result(text);
  result += string;
  return result;
}

void KORUnicodeString::ReplaceAll(const KORUnicodeString& pattern,
                                  const KORUnicodeString& replacement) {
  const std::string_view from = zema::TextAccess::view(pattern);
  const std::string_view to = zema::TextAccess::view(replacement);
  if (from.empty()) {
    return;
  }
  const std::string_view text(text_, length_);
  std::size_t at = text.find(from);
  if (at == std::string_view::npos) {
    return;
  }
  if (from.size() == to.size()) {
    // Same length (the "," to "~" of every record): in place, no allocation.
    // (memmove: the replacement may be this very string, then the whole of it.)
    for (; at != std::string_view::npos; at = text.find(from, at + to.size())) {
      // The length stays the same, so the view `text` remains valid and the search resumes behind
      // the replacement.
      std::memmove(text_ + at, to.data(), to.size());
    }
    return;
  }
  // Built apart because pattern and replacement may be this very string, whose views must hold
  // until the last append. Replacing "aa" by "b" in "aaa" gives "ba": the search resumes at 2 and
  // the remaining "a" is copied as the tail.
  KORUnicodeString result;
  std::size_t start = 0;
  for (; at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text_ + start, at - start);
    result.append(to.data(), to.size());
    start = at + from.size();
  }
  result.append(text_ + start, length_ - start);
  *this = std::move(result);
}

// The caller widens the value to 64 bits, and the cast picks the reading: an int of -1 gives "-1"
// with "%I64d", 18446744073709551615 with "%I64u" and 4294967295 with "%u".
void KORUnicodeString::BuildFromBits(const char* format, unsigned long long bits) {
  const std::string_view pattern = viewOf(format);
  const auto assignDigits = [this](const zema::Decimal& number) {
    const std::string_view digits = number.view();
    assign(digits.data(), digits.size());
  };
  if (pattern == "%I64u") {
    assignDigits(zema::Decimal(static_cast<std::uint64_t>(bits)));
  } else if (pattern == "%I64d") {
    assignDigits(zema::Decimal(static_cast<std::int64_t>(bits)));
  } else if (pattern == "%u") {
    assignDigits(zema::Decimal(static_cast<std::uint32_t>(bits)));
  } else {
    assign("", 0);  // a format it does not know: empty
  }
}

bool KORUnicodeString::ConvertToNum(unsigned int* value, const char* format) const {
  if (value == nullptr || viewOf(format) != "%u") {
    return false;
  }
  const char* at = text_;
  // Needs no end check, as the terminator is not a blank.
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f' || *at == '\v') {
    ++at;
  }
  if (*at == '+') {
    ++at;
  }
  const char* end = text_ + length_;
  std::uint32_t number = 0;
  // Parses into a local so that a failure leaves *value alone. "12ab" gives 12; "-5" fails,
  // because from_chars takes no minus sign for an unsigned type.
  const auto [stop, error] = std::from_chars(at, end, number);
  if (error != std::errc() || stop == at) {
    return false;  // no digits, or a number beyond 32 bits
  }
  *value = number;
  return true;
}
