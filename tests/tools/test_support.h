// Helpers shared by the report tool's tests: temporary folders, whole-file
// reads and the paths that the build passes in.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zemapcs_report_test {

// A text as a test name or message may show it: control bytes and bytes
// above 0x7e as \xNN, so a terminal never receives them raw.
inline std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || byte == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// A parameterised test's name made from the text it checks, so listings
// read "Numbers/minus_40" rather than "/3": letters and digits stay, the
// usual signs become words, other bytes xHH, all joined by "_"; "empty"
// for the empty text. At most 60 characters.
inline std::string readable_name(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  auto word = [&](const std::string& w) {
    if (!name.empty() && name.back() != '_') name += '_';
    name += w;
    name += '_';
  };
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
      continue;
    }
    switch (c) {
      case ' ': word(""); break;
      case '-': word("minus"); break;
      case '+': word("plus"); break;
      case '=': word("eq"); break;
      case '<': word("lt"); break;
      case '>': word("gt"); break;
      case '&': word("amp"); break;
      case '"': word("quote"); break;
      case '\'': word("apos"); break;
      case ',': word("comma"); break;
      case ':': word("colon"); break;
      case '.': word("dot"); break;
      case '|': word("bar"); break;
      case '\n': word("LF"); break;
      case '\r': word("CR"); break;
      case '\t': word("TAB"); break;
      default: word(std::string("x") + kHex[byte >> 4] + kHex[byte & 0xf]); break;
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  std::string collapsed;
  for (char c : name) {
    if (c == '_' && !collapsed.empty() && collapsed.back() == '_') continue;
    collapsed += c;
  }
  if (collapsed.size() > 60) collapsed.resize(60);
  return collapsed.empty() ? "empty" : collapsed;
}

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ZEMAPCS_REPORT_FIXTURES) / name;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(
                                        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                        ("zemapcs-report-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zemapcs_report_test
