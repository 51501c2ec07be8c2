// The library's one answer to fork(): a generation count and one list of
// hooks that every subsystem registers its own steps with.
//
// fork() copies only the calling thread. Whatever another thread held or had
// half-done at that moment stays so in the child, and descriptors or figures
// a subsystem keeps for "this process" now describe the parent. Each
// subsystem that cares registers a ForkHook; the list runs them around every
// fork() of the process, where the platform forks at all (Windows does not:
// there the list is kept but never run, and the generation stays 0).
#pragma once

#include <cstdint>

namespace zema::platform {

// The steps of one subsystem. Any of them may be null.
//  - prepare: in the forking thread, before fork(); hooks in the reverse
//    order of their registration (the last registered prepares first);
//  - parent: in the parent after fork(), in the order of registration;
//  - child: in the child after fork(), in the order of registration, once
//    the generation has moved on.
// A hook must live until the module unloads (static storage), and is
// registered at most once.
struct ForkHook {
  void (*prepare)() = nullptr;
  void (*parent)() = nullptr;
  void (*child)() = nullptr;
  // The list's own links.
  ForkHook* next = nullptr;
  ForkHook* previous = nullptr;
};

void registerForkHook(ForkHook& hook) noexcept;

// How many forks this process has come out of as the child: anything kept
// with an older generation was made by an ancestor. Cheap (one relaxed load).
std::uint32_t forkGeneration() noexcept;

}  // namespace zema::platform
