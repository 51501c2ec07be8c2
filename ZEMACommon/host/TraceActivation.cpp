/*
 * Splits a comma-separated list of channel names and tests the names against one channel or
 * against the known ones. Both walks cut at commas and trim blanks in the same way, so a name that
 * switches on a known channel is not also reported as unknown. The list functions work only on
 * their arguments; the two environment functions read KORTRACE_ACTIVE anew on each call and pass
 * its value to them.
 */
#include "ZEMACommon/host/TraceActivation.h"

#include <algorithm>
#include <optional>

#include "ZEMACommon/host/FacilityNotice.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

bool activationListNames(std::string_view list, std::string_view channelName) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    // The empty check keeps a blank entry, as in "a,,b", from matching a channel with an empty
    // name.
    if (name == "all" || (!name.empty() && name == channelName)) {
      return true;
    }
    // After the last name `comma` is npos, and npos + 1 wraps to 0: without this exit nothing
    // would be removed and the loop would not end.
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The views point into the characters of `list`, which must outlive the result. With `known`
// holding only "x", the list "all, x,Y,,Y" gives just "Y".
std::vector<std::string_view> unknownActivationNames(std::string_view list,
                                                     std::initializer_list<std::string_view> known) {
  std::vector<std::string_view> unknown;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    const auto isName = [name](std::string_view k) { return k == name; };
    if (!name.empty() && name != "all" && std::none_of(known.begin(), known.end(), isName) &&
        std::none_of(unknown.begin(), unknown.end(), isName)) {
      unknown.push_back(name);
    }
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return unknown;
}

std::string unknownActivationWarning(std::string_view list,
                                     std::initializer_list<std::string_view> known) {
  const std::vector<std::string_view> unknown = unknownActivationNames(list, known);
  if (unknown.empty()) {
    return {};
  }
  // Other components of the host may have channels of their own, so the
  // line says what this module knows rather than that a name is wrong.
  std::string line = "KORTrace: KORTRACE_ACTIVE names ";
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    line += i == 0 ? "'" : ", '";
    line += unknown[i];
    line += '\'';
  }
  line += ", not a channel here; the channels are ";
  bool first = true;
  for (std::string_view name : known) {
    line += first ? "" : ", ";
    line += name;
    first = false;
  }
  line += " (or all; names are case-sensitive)\n";
  return line;
}

void warnOfUnknownActivationNames(std::initializer_list<std::string_view> known) {
  const std::optional<std::string> list = platform::environmentVariable("KORTRACE_ACTIVE");
  if (!list) {
    return;
  }
  const std::string line = unknownActivationWarning(*list, known);
  if (!line.empty()) {
    const std::string_view piece = line;
    sayOnStandardError(&piece, 1);
  }
}

bool activatedByEnvironment(std::string_view channelName) {
  const std::optional<std::string> list = platform::environmentVariable("KORTRACE_ACTIVE");
  // An unset variable and an empty one both leave the channel off.
  return list && activationListNames(*list, channelName);
}

}  // namespace zema
