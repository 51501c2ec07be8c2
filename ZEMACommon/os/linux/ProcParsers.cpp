/*
 * Turns the text of the kernel's /proc and cgroup files into numbers, paths and yes-or-no shape
 * checks. Small helpers eat a string_view from the front, token by token, and the parsers built on
 * them answer with an empty optional when a figure is missing or malformed, so that it is not
 * mistaken for a real 0. For cgroups, the path found by parseProcSelfCgroup is of use together
 * with a CgroupMountChooser, which must be fed mountinfo lines before folder() can name a
 * directory. The last functions combine parsed figures into available memory, commit limit, page
 * counts and cgroup-limited totals.
 */
#include "ZEMACommon/os/linux/ProcParsers.h"

#include <charconv>

#include <cstring>
#include <utility>

namespace zema {
namespace linux_counters {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A newline is not a blank here, so skipping cannot carry a parser over into the next line.
void skipBlanks(std::string_view& text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
}

// The next blank-separated token of text; text is advanced past it.
std::string_view nextToken(std::string_view& text) {
  // Stops at '\n' without consuming it, so once a line is used up each further call gives an empty
  // token; callers take that as "field missing". "12 34\n" yields "12", "34", then "".
  skipBlanks(text);
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end]) && text[end] != '\n') ++end;
  const std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// Refuses trailing characters, but *value may already be written by then: "12a" stores 12 and
// returns false, so callers must test the result before using it.
bool parseWholeU64(std::string_view token, std::uint64_t* value) {
  return parseU64(token, value) && token.empty();
}

// "Key:   123 kB": the number (kB) after "Key:", if line is that key's line.
OptU64 keyedNumber(std::string_view line, std::string_view key) {
  // The size test comes first because line[key.size()] is read below. Asking for ':' right after
  // the key keeps a longer name that merely starts with the key from matching.
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
      line[key.size()] != ':') {
    return std::nullopt;
  }
  line.remove_prefix(key.size() + 1);
  std::uint64_t value = 0;
  if (!parseU64(line, &value)) return std::nullopt;
  skipBlanks(line);
  // Every figure read here is in kB; a line without its unit was cut short.
  if (line != "kB") return std::nullopt;
  return value;
}

// Each key is paired with the member it fills. Lines are matched by name, so their order in the
// file does not matter, and a key that never appears leaves its member as the Record was
// constructed.
template <typename Record, std::size_t N>
Record parseKeyedFile(std::string_view text, const std::pair<std::string_view, OptU64 Record::*> (&keys)[N]) {
  Record record;
  std::size_t found = 0;
  forEachTextLine(text, [&](std::string_view line) {
    // The line's name first: a key is compared only with a name of its length.
    const std::string_view name = line.substr(0, line.find(':'));
    for (const auto& key : keys) {
      if (name != key.first) continue;
      // A line without ':' has its whole text as name and can get this far, but keyedNumber
      // refuses it. A value that does not parse is not counted, so the scan goes on.
      if (OptU64 value = keyedNumber(line, key.first)) {
        // Counted on the first value alone: a repeated key overwrites the figure but must not push
        // found up to N while another key is still unseen.
        if (!(record.*key.second).has_value()) ++found;
        record.*key.second = value;
      }
      break;
    }
    return found < N;  // the rest of the file holds none of the keys
  });
  return record;
}

// Compares whole items, so "memory" is found in "cpu,memory" but not in "cpu,memory2".
bool hasCommaToken(std::string_view list, std::string_view token) {
  while (true) {
    const std::size_t comma = list.find(',');
    // With no comma left, substr(0, npos) is the whole remainder, so the last item is tested
    // before the search gives up.
    if (list.substr(0, comma) == token) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

bool copyText(std::string_view text, char* out, std::size_t outSize) {
  // Equal sizes are refused too, since the NUL needs a byte of its own; this also covers outSize
  // 0.
  if (text.size() >= outSize) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace

// On success text is left at the first character after the digits, which lets callers check what
// follows. On failure *value is untouched and text has lost its leading blanks at most.
bool parseU64(std::string_view& text, std::uint64_t* value) noexcept {
  skipBlanks(text);
  // result * 10 + digit overflows exactly when result is past these two.
  constexpr std::uint64_t kLargestTenth = UINT64_MAX / 10;
  constexpr std::uint64_t kLargestLastDigit = UINT64_MAX % 10;
  std::uint64_t result = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tested before multiplying, as unsigned arithmetic would wrap silently. 18446744073709551615
    // passes (last digit 5); 18446744073709551616 is refused.
    if (result > kLargestTenth || (result == kLargestTenth && digit > kLargestLastDigit)) {
      return false;
    }
    result = result * 10 + digit;
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = result;
  return true;
}

MeminfoKB parseMeminfo(std::string_view text) noexcept {
  static constexpr std::pair<std::string_view, OptU64 MeminfoKB::*> kKeys[] = {
      {"MemTotal", &MeminfoKB::memTotal},         {"MemFree", &MeminfoKB::memFree},
      {"MemAvailable", &MeminfoKB::memAvailable}, {"Buffers", &MeminfoKB::buffers},
      {"Cached", &MeminfoKB::cached},             {"SwapTotal", &MeminfoKB::swapTotal},
      {"CommitLimit", &MeminfoKB::commitLimit},   {"Committed_AS", &MeminfoKB::committedAS},
      {"SReclaimable", &MeminfoKB::sReclaimable}, {"SUnreclaim", &MeminfoKB::sUnreclaim},
      {"KernelStack", &MeminfoKB::kernelStack},   {"PageTables", &MeminfoKB::pageTables},
  };
  return parseKeyedFile<MeminfoKB>(text, kKeys);
}

ProcStatusKB parseProcStatus(std::string_view text) noexcept {
  static constexpr std::pair<std::string_view, OptU64 ProcStatusKB::*> kKeys[] = {
      {"VmSize", &ProcStatusKB::vmSize}, {"VmHWM", &ProcStatusKB::vmHWM},
      {"VmRSS", &ProcStatusKB::vmRSS},   {"VmData", &ProcStatusKB::vmData},
      {"VmStk", &ProcStatusKB::vmStk},   {"VmPTE", &ProcStatusKB::vmPTE},
  };
  return parseKeyedFile<ProcStatusKB>(text, kKeys);
}

OptU64 parseStatStartTimeTicks(std::string_view text) noexcept {
  // The command name in field 2 is in parentheses and may itself hold blanks or ')', so fields can
  // be counted reliably only after the last ')'.
  const std::size_t paren = text.rfind(')');
  if (paren == std::string_view::npos) return std::nullopt;
  text.remove_prefix(paren + 1);
  // Fields 3 (state) to 21 come first; field 22 is the 20th token after ')'.
  for (int field = 3; field < 22; ++field) {
    if (nextToken(text).empty()) return std::nullopt;
  }
  std::uint64_t ticks = 0;
  if (!parseWholeU64(nextToken(text), &ticks)) return std::nullopt;
  return ticks;
}

// From "0.10 0.20 0.30 2/345 6789" the result is 345: three load averages are skipped and the
// number after the slash is taken. The running count is parsed too, so a damaged pair is refused
// whole.
OptU64 parseLoadavgThreads(std::string_view text) noexcept {
  for (int field = 1; field < 4; ++field) {
    if (nextToken(text).empty()) return std::nullopt;
  }
  std::string_view entities = nextToken(text);  // "running/total"
  const std::size_t slash = entities.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::uint64_t running = 0;
  std::uint64_t total = 0;
  if (!parseWholeU64(entities.substr(0, slash), &running) ||
      !parseWholeU64(entities.substr(slash + 1), &total)) {
    return std::nullopt;
  }
  return total;
}

OptU64 parseFileNrAllocated(std::string_view text) noexcept {
  std::uint64_t handles = 0;
  if (!parseWholeU64(nextToken(text), &handles)) return std::nullopt;
  return handles;
}

OptU64 parseSingleNumber(std::string_view text) noexcept {
  std::uint64_t value = 0;
  if (!parseU64(text, &value)) return std::nullopt;
  skipBlanks(text);
  // One final newline is accepted; anything more, such as a second number, makes the text invalid.
  if (!text.empty() && text != "\n") return std::nullopt;
  return value;
}

OptU64 parseCgroupLimitBytes(std::string_view text) noexcept {
  if (text == "max" || text == "max\n") return kNoCgroupLimit;
  OptU64 bytes = parseSingleNumber(text);
  // "No limit" may also come as a very large number instead of "max"; both are mapped to the same
  // constant. Text that is not a number stays empty, which is different from unlimited.
  if (bytes && *bytes >= kCgroupLimitThresholdBytes) return kNoCgroupLimit;
  return bytes;
}

// The first line carrying the key decides: the scan ends there even if its number is malformed,
// and the result is then empty.
OptU64 parseCgroupStatField(std::string_view text, std::string_view key) noexcept {
  OptU64 result;
  forEachTextLine(text, [&](std::string_view line) {
    // The blank after the key is required so that "inactive_file" does not match a longer field
    // name beginning the same way.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ') {
      return true;
    }
    line.remove_prefix(key.size());
    std::uint64_t value = 0;
    if (parseWholeU64(nextToken(line), &value)) result = value;
    return false;
  });
  return result;
}

// Lines read "id:controllers:path". "0::/a" gives the v2 path and "4:cpu,memory:/b" the v1 memory
// path; a system with both hierarchies fills both. The first usable line of each sort is kept.
CgroupMembership parseProcSelfCgroup(std::string_view text) noexcept {
  CgroupMembership membership;
  forEachTextLine(text, [&](std::string_view line) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return true;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return true;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);  // may itself hold ':'
    if (path.empty() || path.front() != '/') return true;
    if (id == "0" && controllers.empty()) {
      if (!membership.v2Path) membership.v2Path = path;
    } else if (hasCommaToken(controllers, "memory")) {
      if (!membership.v1MemoryPath) membership.v1MemoryPath = path;
    }
    return true;
  });
  return membership;
}

std::optional<MountinfoEntry> parseMountinfoLine(std::string_view line) noexcept {
  // mount ID, parent ID, major:minor, root, mount point, options.
  std::string_view fields[6];
  for (auto& field : fields) {
    field = nextToken(line);
    if (field.empty()) return std::nullopt;
  }
  // Optional fields up to the separator "-".
  std::string_view token;
  // The number of optional fields varies and may be zero, so the type and source can be located
  // only from the "-" that ends them. Running out of tokens first means a broken line.
  do {
    token = nextToken(line);
    if (token.empty()) return std::nullopt;
  } while (token != "-");
  const std::string_view fsType = nextToken(line);
  const std::string_view source = nextToken(line);
  const std::string_view superOptions = nextToken(line);
  // Super options may be missing without failing the line, but a v1 cgroup mount is then not
  // recognised as the memory one.
  if (fsType.empty() || source.empty()) return std::nullopt;

  MountinfoEntry entry;
  // Root and mount point are still escaped as in the file; consider() unescapes them before
  // comparing or storing.
  entry.root = fields[3];
  entry.mountPoint = fields[4];
  if (fsType == "cgroup2") {
    entry.kind = CgroupMountKind::kV2;
  } else if (fsType == "cgroup" && hasCommaToken(superOptions, "memory")) {
    entry.kind = CgroupMountKind::kV1Memory;
  }
  return entry;
}

// Mountinfo writes blanks and other special characters as a backslash and three octal digits:
// "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A backslash not followed by such digits is copied
// as it is.
bool unescapeMountPath(std::string_view escaped, char* out, std::size_t outSize) noexcept {
  const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  std::size_t length = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    // A first digit of at most 3 keeps the value within one byte: "\377" is 255.
    if (c == '\\' && escaped.size() - i >= 4 && escaped[i + 1] >= '0' && escaped[i + 1] <= '3' &&
        isOctal(escaped[i + 2]) && isOctal(escaped[i + 3])) {
      c = static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                            (escaped[i + 3] - '0'));
      // The loop's own ++i passes the fourth character.
      i += 3;
    }
    if (length + 1 >= outSize) return false;
    out[length++] = c;
  }
  // Reached with outSize 0 when escaped is empty, as the loop's check has then not run.
  if (outSize == 0) return false;
  out[length] = '\0';
  return true;
}

CgroupMountChooser::CgroupMountChooser(CgroupMountKind kind, std::string_view cgroupPath) noexcept
    : kind_(kind), path_(cgroupPath) {}

namespace {
// Is root ("/" or "/a/b") a leading folder of path ("/a/b/c")?
bool rootHoldsPath(std::string_view root, std::string_view path) {
  if (root == "/") return true;
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // The match must end at a folder boundary: "/a" holds "/a/b" and "/a" itself, but not "/ab".
  return path.size() == root.size() || path[root.size()] == '/';
}
}  // namespace

void CgroupMountChooser::consider(std::string_view mountinfoLine) noexcept {
  // The first mount whose root holds the cgroup path is final; later lines cannot replace it.
  if (rootMatches_) return;
  const std::optional<MountinfoEntry> entry = parseMountinfoLine(mountinfoLine);
  if (!entry || entry->kind != kind_) return;
  // Unescaped into local buffers so that a line refused below leaves the mount already chosen
  // intact.
  char root[kPathBytes];
  char mountPoint[kPathBytes];
  if (!unescapeMountPath(entry->root, root, sizeof root) ||
      !unescapeMountPath(entry->mountPoint, mountPoint, sizeof mountPoint)) {
    return;
  }
  const bool matches = rootHoldsPath(root, path_);
  // The first mount of the right kind is kept as a fallback even if its root does not match; after
  // that only a matching one may take its place.
  if (found_ && !matches) return;
  std::memcpy(root_, root, sizeof root);
  std::memcpy(mountPoint_, mountPoint, sizeof mountPoint);
  found_ = true;
  rootMatches_ = matches;
}

void CgroupMountChooser::considerAll(std::string_view mountinfoText) noexcept {
  forEachTextLine(mountinfoText, [&](std::string_view line) {
    consider(line);
    return !rootMatches_;
  });
}

// With mount point "/sys/fs/cgroup", root "/a" and path "/a/b" the result is "/sys/fs/cgroup/b".
// If no root matched, the mount point itself is given.
bool CgroupMountChooser::folder(char* out, std::size_t outSize) const noexcept {
  if (!found_) return false;
  const std::string_view mountPoint(mountPoint_);
  if (!rootMatches_) return copyText(mountPoint, out, outSize);
  const std::string_view root(root_);
  // rootMatches_ guarantees that path_ is at least as long as root, so substr cannot throw. For
  // root "/" nothing is removed, because the path's own leading slash is needed as the separator.
  std::string_view below = path_.substr(root == "/" ? 0 : root.size());
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);  // "/" itself
  if (mountPoint.size() + below.size() >= outSize) return false;
  std::memcpy(out, mountPoint.data(), mountPoint.size());
  std::memcpy(out + mountPoint.size(), below.data(), below.size());
  out[mountPoint.size() + below.size()] = '\0';
  return true;
}

namespace {

// The first newline must also be the last byte, so empty, cut or multi-line text fails.
bool endsOneLine(std::string_view text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Digits at the front of text, at least one; text is advanced past them.
bool skipDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

bool skipChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool looksLikeMeminfo(std::string_view text) noexcept {
  // A successful compare proves at least 9 bytes, so back() is not called on an empty view.
  return text.compare(0, 9, "MemTotal:") == 0 && text.back() == '\n';
}

bool looksLikeProcStatus(std::string_view text) noexcept {
  // The newline before "Pid:" keeps "PPid:" and "TracerPid:" from matching.
  return text.compare(0, 6, "Name:\t") == 0 && text.find("\nPid:\t") != std::string_view::npos;
}

OptU64 parseProcStatusTgid(std::string_view text) noexcept {
  const std::size_t line = text.find("\nTgid:");
  if (line == std::string_view::npos) return std::nullopt;
  text.remove_prefix(line + 6);
  while (!text.empty() && (text.front() == '\t' || text.front() == ' ')) text.remove_prefix(1);
  std::uint64_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The digits must be followed by a newline, so an id cut off at the end of the text is not taken
  // for a shorter one. The bounds test has to precede *end.
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != '\n') {
    return std::nullopt;
  }
  return pid;
}

// Checks the full shape, "0.10 0.20 0.30 2/345 6789\n", by consuming it piece by piece until just
// the newline is left.
bool looksLikeLoadavg(std::string_view text) noexcept {
  if (!endsOneLine(text)) return false;
  for (int load = 0; load < 3; ++load) {
    if (!skipDigits(text) || !skipChar(text, '.') || !skipDigits(text) || !skipChar(text, ' ')) {
      return false;
    }
  }
  return skipDigits(text) && skipChar(text, '/') && skipDigits(text) && skipChar(text, ' ') &&
         skipDigits(text) && text == "\n";
}

bool looksLikeFileNr(std::string_view text) noexcept {
  if (!endsOneLine(text)) return false;
  return skipDigits(text) && skipChar(text, '\t') && skipDigits(text) && skipChar(text, '\t') &&
         skipDigits(text) && text == "\n";
}

OptU64 availableKB(const MeminfoKB& meminfo) noexcept {
  if (meminfo.memAvailable) return meminfo.memAvailable;
  // Without the kernel's own estimate, free, buffers and cached are added up, and only if all
  // three are known: a partial sum would look like a shortage.
  if (meminfo.memFree && meminfo.buffers && meminfo.cached) {
    return *meminfo.memFree + *meminfo.buffers + *meminfo.cached;
  }
  return std::nullopt;
}

OptU64 commitLimitKB(const MeminfoKB& meminfo, OptU64 overcommitMode) noexcept {
  // Mode 2 is strict accounting, where the kernel enforces CommitLimit. An unknown mode is treated
  // like the others, as memory plus swap; in mode 2 a missing CommitLimit gives an empty result,
  // not that sum.
  if (overcommitMode && *overcommitMode == 2) return meminfo.commitLimit;
  if (meminfo.memTotal && meminfo.swapTotal) return *meminfo.memTotal + *meminfo.swapTotal;
  return std::nullopt;
}

MeminfoPages meminfoPages(const MeminfoKB& meminfo, std::uint64_t pageSizeBytes) noexcept {
  constexpr std::uint64_t kBytesPerKB = 1024;
  const auto pages = [pageSizeBytes](std::uint64_t kilobytes) {
    // Rounds down: with 4096-byte pages 10 kB is 2 pages. A page size of 0 gives 0 instead of a
    // division by zero.
    return pageSizeBytes == 0 ? 0 : kilobytes * kBytesPerKB / pageSizeBytes;
  };
  const auto kb = [](const OptU64& value) { return value.value_or(0); };
  MeminfoPages result;
  result.commitTotal = pages(kb(meminfo.committedAS));
  // Added in kB before converting, so rounding happens once: 6 kB + 6 kB is 3 pages of 4096 bytes,
  // where separate conversions would give 2.
  result.systemCache = pages(kb(meminfo.buffers) + kb(meminfo.cached));
  result.kernelPaged = pages(kb(meminfo.sReclaimable));
  result.kernelNonpaged =
      pages(kb(meminfo.sUnreclaim) + kb(meminfo.kernelStack) + kb(meminfo.pageTables));
  result.kernelTotal = result.kernelPaged + result.kernelNonpaged;
  return result;
}

PhysicalBytes limitPhysicalByCgroup(PhysicalBytes machine,
                                    const std::optional<CgroupMemoryBytes>& cgroup) noexcept {
  // A limit at or above the machine's total restricts nothing, so the machine's figures stand.
  if (!cgroup || cgroup->limit >= machine.total) return machine;
  // Inactive file cache can be reclaimed, so it is not counted as in use. Both subtractions stop
  // at 0, since the unsigned values would otherwise wrap to huge ones. Limit 1000, usage 700 and
  // inactive 200 leave 500; if the machine has just 300 available, 300 is reported.
  const std::uint64_t inUse =
      cgroup->usage > cgroup->inactiveFile ? cgroup->usage - cgroup->inactiveFile : 0;
  const std::uint64_t left = cgroup->limit > inUse ? cgroup->limit - inUse : 0;
  return PhysicalBytes{cgroup->limit, machine.available < left ? machine.available : left};
}

}  // namespace linux_counters
}  // namespace zema
