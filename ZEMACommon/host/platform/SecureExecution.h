// Whether the process runs with raised privileges: the kernel's AT_SECURE,
// set for a setuid or setgid program and for one with file capabilities.
// Such a process ignores the environment (its caller sets it) and opens its
// output files with O_NOFOLLOW and mode 0600. POSIX only: implemented in
// HostPlatform_posix.cpp.
#pragma once

namespace zema::platform {

// getauxval(AT_SECURE) != 0, read once; or the probe's answer while one is
// installed.
bool secureExecution();

// Test seam: while a probe is installed, secureExecution() is its answer;
// nullptr puts the kernel's answer back. Installing either also lets the line
// about ignored variables be said again, as in a new process. For tests with
// no other thread in the library.
using SecureExecutionProbe = bool (*)();
void setSecureExecutionProbe(SecureExecutionProbe probe);

}  // namespace zema::platform
