// The platform's side of the fork hook list (ForkHooks.cpp): one file per
// platform provides installForkHandlers.
//  - ForkHandlers_posix.cpp: pthread_atfork;
//  - ForkHandlers_win.cpp: Windows has no fork, so nothing is installed and
//    the handlers never run.
#pragma once

namespace zema::platform {

// Runs the three handlers around every fork() of the process (before it, then
// in the parent and in the child after it), where the platform forks at all.
// ForkHooks.cpp installs them once. False when they could not be installed.
bool installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace zema::platform
