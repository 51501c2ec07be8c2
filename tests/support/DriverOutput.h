// What the test drivers (small host programs the tests run in child
// processes) say on standard error, and how they give up.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zema::testing {

// One line on standard error, in one write.
inline void report(const std::string& text) {
  const std::string line = text + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    std::_Exit(4);
  }
}

// Reports why, prefixed by the driver's name, and exits with status 2.
[[noreturn]] inline void fail(const char* driver, const std::string& why) {
  report(std::string(driver) + ": " + why);
  std::exit(2);
}

}  // namespace zema::testing
