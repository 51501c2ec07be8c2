#include "write/text_escape.h"

#include <cstdint>
#include <cstring>

#include "read/byte_words.h"

namespace zemapcs_report {
namespace {

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when
// the bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t length;
  std::uint32_t min;
  std::uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // C1 controls (U+0080 to U+009F) are controls too.
  if (cp >= 0x80 && cp <= 0x9F) return 0;
  return length;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends the UTF-8 sequence at text[i], or U+FFFD for a byte that starts
// none; returns where the next one starts.
std::size_t append_sequence(std::string& out, std::string_view text, std::size_t i) {
  const std::size_t n = utf8_length(text, i);
  if (n == 0) {
    out += kReplacement;
    return i + 1;
  }
  out.append(text.data() + i, n);
  return i + n;
}

// The bytes an escape passes as they are: printable ASCII but for a few
// specials. A run of them is appended at once, found eight bytes at a time
// (an escape's texts are mostly plain).
struct PlainBytes {
  static constexpr std::size_t kMaxSpecials = 8;
  bool plain[256] = {};
  std::uint64_t specials[kMaxSpecials] = {};  // each special byte in all eight lanes
  std::size_t special_count = 0;

  constexpr explicit PlainBytes(std::string_view special) {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = true;
    for (char c : special) {
      plain[static_cast<unsigned char>(c)] = false;
      specials[special_count++] = kLanes * static_cast<unsigned char>(c);
    }
  }
  // Appends the run of plain bytes from text[i]; returns where it ends.
  std::size_t append_run(std::string& out, std::string_view text, std::size_t i) const {
    const std::size_t begin = i;
    while (i + 8 <= text.size() && all_plain(byte_words::load(text.data() + i))) i += 8;
    while (i < text.size() && plain[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + begin, i - begin);
    return i;
  }

 private:
  static constexpr std::uint64_t kLanes = byte_words::kEachByte;
  static constexpr std::uint64_t kHighBits = byte_words::kHighBits;
  // A lane below n (n at most 0x80), in a word without high bits.
  static constexpr std::uint64_t any_below(std::uint64_t word, unsigned n) {
    return (word - kLanes * n) & ~word & kHighBits;
  }
  static constexpr std::uint64_t any_zero(std::uint64_t word) { return any_below(word, 1); }
  // False when a byte may not be plain; the bytes are then looked at one by one.
  bool all_plain(std::uint64_t word) const {
    if ((word & kHighBits) != 0 || any_below(word, 0x20) != 0 || any_zero(word ^ (kLanes * 0x7F)) != 0) {
      return false;
    }
    for (std::size_t k = 0; k < special_count; ++k) {
      if (any_zero(word ^ specials[k]) != 0) return false;
    }
    return true;
  }
};

// True when a CSV field must be quoted: it holds a comma, a quote, CR or LF.
bool needs_csv_quotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

constexpr PlainBytes kPlainHtml("&<>\"'");
constexpr PlainBytes kPlainJson("\"\\");

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    i = kPlainHtml.append_run(out, text, i);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      case '\t':
      case '\n': out += static_cast<char>(c); ++i; continue;
      default: break;
    }
    if (is_control(c)) {
      out += kReplacement;
      ++i;
      continue;
    }
    i = append_sequence(out, text, i);
  }
}

std::string html_escaped(std::string_view text) {
  std::string out;
  append_html_escaped(out, text);
  return out;
}

namespace {

// "-"? digits ("." digits)?
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

bool starts_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

}  // namespace

char* write_csv_cell(char* at, std::string_view text) {
  const bool guard = starts_like_formula(text) && !is_decimal_number(text);
  const bool quote = needs_csv_quotes(text);
  if (quote) *at++ = '"';
  if (guard) *at++ = '\'';
  if (!quote) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  for (char c : text) {
    if (c == '"') *at++ = '"';
    *at++ = c;
  }
  *at++ = '"';
  return at;
}

void append_csv_cell(std::string& out, std::string_view text) {
  const std::size_t had = out.size();
  out.resize(had + csv_cell_bound(text));
  char* end = write_csv_cell(&out[had], text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_json_string(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // DEL (0x7F) is not plain here but passes too, as a sequence of one.
    i = kPlainJson.append_run(out, text, i);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\n' || c == '\t') {
      out += c == '\n' ? "\\n" : "\\t";
      ++i;
      continue;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    i = append_sequence(out, text, i);
  }
  out += '"';
}

void append_csv_field(std::string& out, std::string_view text) {
  if (!needs_csv_quotes(text)) {
    out.append(text.data(), text.size());
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string terminal_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (const std::size_t n = is_control(c) ? 0 : utf8_length(text, i); n == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace zemapcs_report
