// KORGetEnv: the value of an environment variable, or nullptr when it is not
// set. The text stays valid while the module is loaded, whatever the host
// does to the environment afterwards.
#pragma once

const char* KORGetEnv(const char* name);
