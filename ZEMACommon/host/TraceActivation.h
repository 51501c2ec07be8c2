// Switching channels on: the rule by which KORTRACE_ACTIVE switches a
// channel on when it is built, and the warning for names in it that are no
// channel here. At run time a channel is switched with KORTrace::SetActive,
// which sets its activation word (KORTrace.h); nothing else is consulted
// after the channel is built.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zema {

// True when KORTRACE_ACTIVE names the channel (or says "all").
bool activatedByEnvironment(std::string_view channelName);
// Pure form of the rule, for tests: `list` is the variable's value.
bool activationListNames(std::string_view list, std::string_view channelName);

// The names in `list` that are neither "all" nor one of `known` (names are
// case-sensitive), in their order, each once.
std::vector<std::string_view> unknownActivationNames(std::string_view list,
                                                     std::initializer_list<std::string_view> known);
// The stderr line for those names, ending in "\n"; empty when there are none.
std::string unknownActivationWarning(std::string_view list,
                                     std::initializer_list<std::string_view> known);
// At load: writes that line for KORTRACE_ACTIVE, once, when it is not empty.
void warnOfUnknownActivationNames(std::initializer_list<std::string_view> known);

}  // namespace zema
