// The fork generation and the hook list. Portable: the platform installs
// the three handlers once (ForkHandlers.h).
#include "ZEMACommon/base/ForkHooks.h"

#include <atomic>
#include <mutex>

#include "ZEMACommon/base/ForkHandlers.h"

namespace zema::platform {

namespace {

// All constant-initialised, so they are there before the first hook
// registers, whichever translation unit's load-time objects come first.
std::atomic<std::uint32_t> generation{0};
ForkHook* first = nullptr;
ForkHook* last = nullptr;

// Held from prepare to parent/child, so the list does not change under a
// fork. In the child only the forking thread exists, and it holds it.
std::mutex& listMutex() {
  static std::mutex mutex;  // constexpr constructor: constant-initialised
  return mutex;
}

void prepareAll() {
  listMutex().lock();
  for (ForkHook* hook = last; hook != nullptr; hook = hook->previous) {
    if (hook->prepare != nullptr) {
      hook->prepare();
    }
  }
}

void parentAll() {
  for (ForkHook* hook = first; hook != nullptr; hook = hook->next) {
    if (hook->parent != nullptr) {
      hook->parent();
    }
  }
  listMutex().unlock();
}

void childAll() {
  generation.fetch_add(1, std::memory_order_relaxed);
  for (ForkHook* hook = first; hook != nullptr; hook = hook->next) {
    if (hook->child != nullptr) {
      hook->child();
    }
  }
  listMutex().unlock();
}

void installOnce() {
  static const bool installed = installForkHandlers(&prepareAll, &parentAll, &childAll);
  (void)installed;
}

// At load, so that the generation counts every fork, hooks or none.
[[maybe_unused]] const bool installedAtLoad = (installOnce(), true);

}  // namespace

void registerForkHook(ForkHook& hook) noexcept {
  installOnce();  // a hook may register before this file's load-time objects are built
  const std::lock_guard<std::mutex> lock(listMutex());
  hook.next = nullptr;
  hook.previous = last;
  if (last != nullptr) {
    last->next = &hook;
  } else {
    first = &hook;
  }
  last = &hook;
}

std::uint32_t forkGeneration() noexcept { return generation.load(std::memory_order_relaxed); }

}  // namespace zema::platform
