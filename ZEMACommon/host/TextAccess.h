// The library's own building blocks on KORUnicodeString, which hosts do not
// see: they reuse the string's storage, so a string that is rebuilt in place
// stops allocating once it is big enough.
#pragma once

#include <string_view>

#include "ZEMACommon/host/KORUnicodeString.h"

namespace zema {

struct TextAccess {
  static void assign(KORUnicodeString& string, std::string_view text) {
    string.assign(text.data(), text.size());
  }
  static void append(KORUnicodeString& string, std::string_view text) {
    string.append(text.data(), text.size());
  }
  static void clear(KORUnicodeString& string) { string.assign(nullptr, 0); }
  static std::string_view view(const KORUnicodeString& string) {
    return std::string_view(string.text_, string.length_);
  }
};

}  // namespace zema
