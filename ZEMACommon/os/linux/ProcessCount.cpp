/*
 * Counts the system's processes from the link count of /proc when that has proved exact, and from
 * a listing otherwise. The constructor runs decide(), which tests the link count against a
 * listing; count() then follows the stored method. After a fork, count() may fall back to listing,
 * and nothing switches it back.
 */
#include "ZEMACommon/os/linux/ProcessCount.h"

#include <sys/stat.h>

#include "ZEMACommon/base/ForkHooks.h"

namespace zema {
namespace linux_counters {
namespace {

// The inode number of the initial pid namespace, fixed by the kernel
// (PROC_PID_INIT_INO, include/linux/proc_ns.h, since Linux 3.8).
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFCu;

// Must stay defined above processCounterDecidedAtLoad, whose initializer already reads through it:
// globals of one file are initialized in order of definition.
KeptFile procRoot("/proc");

bool systemInitialPidNamespace(void*) {
  struct stat info {};
  return ::stat("/proc/self/ns/pid", &info) == 0 && info.st_ino == kInitialPidNamespaceInode;
}

std::int64_t systemProcLinkCount(void*) { return procRoot.linkCount(); }

bool systemListProc(void*, FolderListing* listing) { return procRoot.list(listing); }

}  // namespace

ProcessCountSources systemProcessCountSources() noexcept {
  return ProcessCountSources{&systemInitialPidNamespace, &systemProcLinkCount, &systemListProc,
                             nullptr};
}

ProcessCounter::ProcessCounter(const ProcessCountSources& sources) noexcept
    : sources_(sources), generation_(platform::forkGeneration()) {
  decide();
}

void ProcessCounter::decide() noexcept {
  // Stored first, so that each early return and running out of tries leave the listing in force.
  method_.store(ProcessCountMethod::kListing, std::memory_order_relaxed);
  if (!sources_.initialPidNamespace(sources_.context)) return;
  for (int attempt = 0; attempt < kLoadTries; ++attempt) {
    const std::int64_t before = sources_.procLinkCount(sources_.context);
    FolderListing listing;
    if (before < 0 || !sources_.listProc(sources_.context, &listing)) return;
    const std::int64_t after = sources_.procLinkCount(sources_.context);
    if (after != before) continue;  // processes came or went during the listing
    const std::int64_t staticLinks = 2 + listing.otherFolders;
    // With 260 links, 12 other folders and 246 numeric ones, 2 + 12 + 246 = 260 matches, and
    // staticLinks_ becomes 14. A mismatch uses up a try.
    if (staticLinks + listing.numericFolders == before) {
      staticLinks_ = staticLinks;
      method_.store(ProcessCountMethod::kLinkCount, std::memory_order_relaxed);
      return;
    }
  }
}

std::int64_t ProcessCounter::count() noexcept {
  const std::uint32_t generation = platform::forkGeneration();
  // The exchange lets just one caller per fork generation repeat the namespace check.
  if (generation_.exchange(generation, std::memory_order_relaxed) != generation &&
      method() == ProcessCountMethod::kLinkCount &&
      !sources_.initialPidNamespace(sources_.context)) {
    method_.store(ProcessCountMethod::kListing, std::memory_order_relaxed);
  }
  if (method() == ProcessCountMethod::kLinkCount) {
    const std::int64_t links = sources_.procLinkCount(sources_.context);
    // A failed read (-1) or too small a count falls through to a listing for this call alone;
    // method_ stays.
    if (links >= staticLinks_) return links - staticLinks_;
  }
  FolderListing listing;
  return sources_.listProc(sources_.context, &listing) ? listing.numericFolders : -1;
}

std::int64_t systemProcessCount() noexcept {
  static ProcessCounter counter(systemProcessCountSources());
  return counter.count();
}

namespace {
// Decide at load, not in the first sample.
[[maybe_unused]] const bool processCounterDecidedAtLoad = (systemProcessCount(), true);
}  // namespace

}  // namespace linux_counters
}  // namespace zema
