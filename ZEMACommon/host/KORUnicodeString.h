// KORUnicodeString: the host's string. 8-bit text (UTF-8 passes through
// unchanged), always zero-terminated, with decimal number formatting that
// knows no locale.
//
// Its layout is plain (a pointer, two sizes and room for a short text) and
// every member that touches the storage is in the library, so a host compiled with another standard
// library, or another build of it, shares nothing with the library but this
// class's own members.
#pragma once

#include <cstddef>
#include <type_traits>

#include "ZEMACommon/Export.h"

namespace zema {
struct TextAccess;
}

class KORUnicodeString {
 public:
  ZEMACOMMON_API KORUnicodeString() noexcept;
  ZEMACOMMON_API KORUnicodeString(const char* text);  // NOLINT(google-explicit-constructor): host API; nullptr gives ""
  ZEMACOMMON_API KORUnicodeString(const KORUnicodeString& other);
  ZEMACOMMON_API KORUnicodeString(KORUnicodeString&& other) noexcept;
  ZEMACOMMON_API KORUnicodeString& operator=(const KORUnicodeString& other);
  ZEMACOMMON_API KORUnicodeString& operator=(KORUnicodeString&& other) noexcept;
  ZEMACOMMON_API ~KORUnicodeString();

  ZEMACOMMON_API KORUnicodeString operator+(const KORUnicodeString& other) const;
  ZEMACOMMON_API KORUnicodeString operator+(const char* text) const;
  ZEMACOMMON_API KORUnicodeString& operator+=(const KORUnicodeString& other);
  ZEMACOMMON_API KORUnicodeString& operator+=(const char* text);

  // The text, zero-terminated; valid while the string lives unchanged.
  operator const char*() const { return text_; }  // NOLINT(google-explicit-constructor)

  // Replaces every occurrence of `pattern` by `replacement`, in place, left to
  // right, without rescanning replaced text. An empty pattern changes nothing.
  ZEMACOMMON_API void ReplaceAll(const KORUnicodeString& pattern,
                                 const KORUnicodeString& replacement);

  // Makes the content the value in plain decimal. The format says how the
  // value's bits are read: "%I64u" unsigned 64-bit, "%I64d" signed 64-bit
  // ("-" ahead of a negative value), "%u" unsigned 32-bit (the low 32 bits).
  // Any other format leaves the string empty.
  template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
  void BuildFromNum(const char* format, Integer value) {
    BuildFromBits(format, static_cast<unsigned long long>(value));
  }

  // With "%u": reads an unsigned decimal number after optional blanks and an
  // optional "+", up to the first non-digit, into *value and returns true.
  // Without a number (or one above 4294967295, or another format) *value is
  // left as it was and the result is false.
  ZEMACOMMON_API bool ConvertToNum(unsigned int* value, const char* format) const;

  // Number of characters (bytes of the 8-bit text).
  std::size_t GetLengthInChar() const { return length_; }

 private:
  friend struct zema::TextAccess;

  ZEMACOMMON_API void BuildFromBits(const char* format, unsigned long long bits);
  void assign(const char* text, std::size_t length);
  void append(const char* text, std::size_t length);
  void reserve(std::size_t length);  // room for `length` bytes and the terminator
  std::size_t room() const;          // the longest text the storage holds

  // Texts up to this many bytes live in the string itself, without the heap.
  static constexpr std::size_t kLocalBytes = 15;

  bool onHeap() const { return text_ != local_; }

  // Points at the zero-terminated text: local_ while it fits there (capacity_
  // is then 0), else storage of capacity_ + 1 bytes that the string owns.
  char* text_;
  std::size_t length_;
  std::size_t capacity_;
  char local_[kLocalBytes + 1];
};

ZEMACOMMON_API KORUnicodeString operator+(const char* text, const KORUnicodeString& string);
