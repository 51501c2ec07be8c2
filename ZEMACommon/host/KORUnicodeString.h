// KORUnicodeString: the host's string. 8-bit text (UTF-8 passes through
// unchanged), always zero-terminated, with decimal number formatting that
// knows no locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "ZEMACommon/Export.h"

class ZEMACOMMON_API KORUnicodeString {
 public:
  KORUnicodeString() = default;
  KORUnicodeString(const char* text);  // NOLINT(google-explicit-constructor): host API; nullptr gives ""
  KORUnicodeString(const KORUnicodeString& other) = default;
  KORUnicodeString(KORUnicodeString&& other) noexcept = default;
  KORUnicodeString& operator=(const KORUnicodeString& other) = default;
  KORUnicodeString& operator=(KORUnicodeString&& other) noexcept = default;
  ~KORUnicodeString() = default;

  KORUnicodeString operator+(const KORUnicodeString& other) const;
  KORUnicodeString operator+(const char* text) const;
  KORUnicodeString& operator+=(const KORUnicodeString& other);
  KORUnicodeString& operator+=(const char* text);

  // The text, zero-terminated; valid while the string lives unchanged.
  operator const char*() const { return text_.c_str(); }  // NOLINT(google-explicit-constructor)

  // Replaces every occurrence of `pattern` by `replacement`, in place, left to
  // right, without rescanning replaced text. An empty pattern changes nothing.
  void ReplaceAll(const KORUnicodeString& pattern, const KORUnicodeString& replacement);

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
  bool ConvertToNum(unsigned int* value, const char* format) const;

  // Number of characters (bytes of the 8-bit text).
  std::size_t GetLengthInChar() const { return text_.size(); }

  // Library-internal building blocks: they reuse the string's storage, so a
  // string that is rebuilt in place stops allocating once it is big enough.
  void Assign(std::string_view text) { text_.assign(text.data(), text.size()); }
  void Append(std::string_view text) { text_.append(text.data(), text.size()); }
  void Clear() { text_.clear(); }
  std::string_view View() const { return text_; }

 private:
  void BuildFromBits(const char* format, unsigned long long bits);

  std::string text_;
};

ZEMACOMMON_API KORUnicodeString operator+(const char* text, const KORUnicodeString& string);
