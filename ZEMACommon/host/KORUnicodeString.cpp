#include "ZEMACommon/host/KORUnicodeString.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ZEMACommon/host/TextView.h"

using zema::viewOf;

KORUnicodeString::KORUnicodeString(const char* text) : text_(viewOf(text)) {}

KORUnicodeString KORUnicodeString::operator+(const KORUnicodeString& other) const {
  KORUnicodeString result(*this);
  result.text_ += other.text_;
  return result;
}

KORUnicodeString KORUnicodeString::operator+(const char* text) const {
  KORUnicodeString result(*this);
  result.text_ += viewOf(text);
  return result;
}

KORUnicodeString& KORUnicodeString::operator+=(const KORUnicodeString& other) {
  text_ += other.text_;
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(const char* text) {
  text_ += viewOf(text);
  return *this;
}

KORUnicodeString operator+(const char* text, const KORUnicodeString& string) {
  KORUnicodeString result(text);
  result += string;
  return result;
}

void KORUnicodeString::ReplaceAll(const KORUnicodeString& pattern,
                                  const KORUnicodeString& replacement) {
  const std::string& from = pattern.text_;
  const std::string& to = replacement.text_;
  if (from.empty()) {
    return;
  }
  if (from.size() == to.size()) {
    // Same length (the "," to "~" of every record): in place, no allocation.
    for (std::size_t at = text_.find(from); at != std::string::npos;
         at = text_.find(from, at + to.size())) {
      text_.replace(at, from.size(), to);
    }
    return;
  }
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text_.find(from); at != std::string::npos; at = text_.find(from, start)) {
    result.append(text_, start, at - start);
    result += to;
    start = at + from.size();
  }
  if (start == 0) {
    return;  // no occurrence
  }
  result.append(text_, start, std::string::npos);
  text_.swap(result);
}

void KORUnicodeString::BuildFromBits(const char* format, unsigned long long bits) {
  const std::string_view pattern = viewOf(format);
  char digits[24];
  std::to_chars_result written{digits, std::errc()};
  if (pattern == "%I64u") {
    written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(bits));
  } else if (pattern == "%I64d") {
    written = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(bits));
  } else if (pattern == "%u") {
    written = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(bits));
  }
  text_.assign(digits, static_cast<std::size_t>(written.ptr - digits));
}

bool KORUnicodeString::ConvertToNum(unsigned int* value, const char* format) const {
  if (value == nullptr || viewOf(format) != "%u") {
    return false;
  }
  const char* at = text_.c_str();
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f' || *at == '\v') {
    ++at;
  }
  if (*at == '+') {
    ++at;
  }
  const char* end = text_.c_str() + text_.size();
  std::uint32_t number = 0;
  const auto [stop, error] = std::from_chars(at, end, number);
  if (error != std::errc() || stop == at) {
    return false;  // no digits, or a number beyond 32 bits
  }
  *value = number;
  return true;
}
