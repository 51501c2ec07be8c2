#include "ZEMACommon/host/KORGetEnv.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "ZEMACommon/base/ForkSafeMutex.h"
#include "ZEMACommon/host/platform/HostPlatform.h"

namespace {

// Every value handed out, kept until unload; a repeated lookup that finds the
// same value gets the same text back, so the store grows only with new values.
struct EnvironmentValues {
  zema::ForkSafeMutex mutex{zema::LockRank::Environment};
  std::deque<std::pair<std::string, std::string>> values;  // name, value
};

// Built at load, or by buildEnvironmentValues before a lock is taken,
// whichever comes first (ForkSafeMutex.h: no fork-safe lock is built while
// one is held).
EnvironmentValues& environmentValues() {
  static EnvironmentValues store;
  return store;
}
[[maybe_unused]] EnvironmentValues& environmentValuesAtLoad = environmentValues();

}  // namespace

void zema::buildEnvironmentValues() { environmentValues(); }

const char* KORGetEnv(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  std::optional<std::string> value = zema::platform::environmentVariable(name);
  if (!value) {
    return nullptr;
  }
  EnvironmentValues& store = environmentValues();
  const std::lock_guard<zema::ForkSafeMutex> lock(store.mutex);
  for (const auto& [knownName, knownValue] : store.values) {
    if (knownName == name && knownValue == *value) {
      return knownValue.c_str();
    }
  }
  return store.values.emplace_back(name, std::move(*value)).second.c_str();
}
