// The library's own building blocks on KORUnicodeString, which hosts do not
// see: they reuse the string's storage, so a string that is rebuilt in place
// stops allocating once it is big enough.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "ZEMACommon/host/KORUnicodeString.h"

namespace zema {

struct TextAccess {
  // The least room assignJoined makes when it grows a string: more than a
  // record with short caller texts needs (about 100 bytes).
  static constexpr std::size_t kJoinedBytes = 256;
  static void assign(KORUnicodeString& string, std::string_view text) {
    string.assign(text.data(), text.size());
  }
  static void append(KORUnicodeString& string, std::string_view text) {
    string.append(text.data(), text.size());
  }
  static void clear(KORUnicodeString& string) { string.assign(nullptr, 0); }
  // The pieces one after another, with room made once. No piece may lie in
  // the string itself.
  static void assignJoined(KORUnicodeString& string, const std::string_view* pieces,
                           std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length += pieces[i].size();
    }
    if (length > string.room()) {
      // Twice as much, and at least kJoinedBytes: a slightly longer text
      // later (a reference index that gains a digit) still fits.
      string.length_ = 0;  // growing then copies nothing but the terminator
      string.reserve(length * 2 > kJoinedBytes ? length * 2 : kJoinedBytes);
    }
    char* at = string.text_;
    for (std::size_t i = 0; i < count; ++i) {
      if (!pieces[i].empty()) {
        std::memcpy(at, pieces[i].data(), pieces[i].size());
        at += pieces[i].size();
      }
    }
    string.length_ = length;
    string.text_[length] = '\0';
  }
  static std::string_view view(const KORUnicodeString& string) {
    return std::string_view(string.text_, string.length_);
  }
};

}  // namespace zema
