// Sets and unsets environment variables for the channel tests, portably, and
// restores each variable it touched when it goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      apply(it->first, it->second);
    }
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    apply(name, value);
  }
  void unset(const std::string& name) {
    remember(name);
    apply(name, std::nullopt);
  }

 private:
  void remember(const std::string& name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) {
        return;
      }
    }
    saved_.emplace_back(name, platform::environmentVariable(name.c_str()));
  }

  static void apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // Both the C runtime's copy and the process's block, whichever the host
    // layer reads. The C runtime cannot hold an empty value.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zema::testing
