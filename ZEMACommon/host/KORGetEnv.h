// KORGetEnv: the value of an environment variable, or nullptr when it is not
// set. The text stays valid while the module is loaded, whatever the host
// does to the environment afterwards.
#pragma once

const char* KORGetEnv(const char* name);

namespace zema {

// Builds KORGetEnv's store of values, and its lock, if not built yet. A
// caller that looks values up under a lock of its own calls this first: no
// fork-safe lock is built while one is held (base/ForkSafeMutex.h).
void buildEnvironmentValues();

}  // namespace zema
