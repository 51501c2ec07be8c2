#include "ZEMACommon/os/linux/ProcessCount.h"
#include "support/NumericFolders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zema {
namespace linux_counters {
namespace {

// --- Through the seam ------------------------------------------------------

// A /proc whose link count and listing the test sets. Link counts are taken
// from `links` in turn (the last one repeats).
struct FakeProc {
  bool initialNamespace = true;
  std::vector<std::int64_t> links;
  std::size_t linkReads = 0;
  FolderListing listing;
  int listings = 0;

  ProcessCountSources sources() {
    return ProcessCountSources{
        [](void* c) { return static_cast<FakeProc*>(c)->initialNamespace; },
        [](void* c) {
          auto& p = *static_cast<FakeProc*>(c);
          const std::size_t at = p.linkReads < p.links.size() ? p.linkReads : p.links.size() - 1;
          ++p.linkReads;
          return p.links[at];
        },
        [](void* c, FolderListing* out) {
          auto& p = *static_cast<FakeProc*>(c);
          ++p.listings;
          *out = p.listing;
          return true;
        },
        this};
  }
};

TEST(ProcessCounter, TakesTheLinkCountWhenBothMethodsAgreeAtLoad) {
  FakeProc proc;
  proc.listing = FolderListing{250, 9};
  proc.links = {261};  // 2 + 9 + 250
  ProcessCounter counter(proc.sources());
  EXPECT_EQ(counter.method(), ProcessCountMethod::kLinkCount);
  EXPECT_EQ(counter.staticLinks(), 11);
  const int listingsAtLoad = proc.listings;
  proc.links = {311};  // 50 more processes
  EXPECT_EQ(counter.count(), 300);
  EXPECT_EQ(proc.listings, listingsAtLoad) << "a count listed /proc";
}

TEST(ProcessCounter, ListsInAnotherPidNamespace) {
  FakeProc proc;
  proc.initialNamespace = false;
  proc.listing = FolderListing{12, 9};
  proc.links = {23};  // agrees with the listing, yet cannot be trusted here
  ProcessCounter counter(proc.sources());
  EXPECT_EQ(counter.method(), ProcessCountMethod::kListing);
  EXPECT_EQ(counter.count(), 12);
}

TEST(ProcessCounter, ListsWhenTheMethodsDisagreeAtLoad) {
  FakeProc proc;
  proc.listing = FolderListing{250, 9};
  proc.links = {270};  // steady, but 9 more than the listing explains
  ProcessCounter counter(proc.sources());
  EXPECT_EQ(counter.method(), ProcessCountMethod::kListing);
  EXPECT_EQ(proc.listings, ProcessCounter::kLoadTries);
  EXPECT_EQ(counter.count(), 250);
}

TEST(ProcessCounter, TriesAgainWhileProcessesComeAndGoAtLoad) {
  FakeProc proc;
  proc.listing = FolderListing{250, 9};
  // The first try starts at the right figure, but a process starts during
  // its listing; the second is steady.
  proc.links = {261, 262, 261, 261};
  ProcessCounter counter(proc.sources());
  EXPECT_EQ(counter.method(), ProcessCountMethod::kLinkCount);
  EXPECT_EQ(proc.listings, 2);
}

TEST(ProcessCounter, ListsWhenProcessesNeverStopMovingAtLoad) {
  FakeProc proc;
  proc.listing = FolderListing{250, 9};
  for (int i = 0; i < 2 * ProcessCounter::kLoadTries; ++i) proc.links.push_back(261 + i);
  ProcessCounter counter(proc.sources());
  EXPECT_EQ(counter.method(), ProcessCountMethod::kListing);
}

// --- On this machine ----------------------------------------------------------

// Children that wait on a pipe until released.
class Children {
 public:
  ~Children() { reap(children_.size()); }
  void start(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(ends[1]);
        char byte;
        while (::read(ends[0], &byte, 1) > 0) {
        }
        ::_exit(0);
      }
      ::close(ends[0]);
      children_.push_back({pid, ends[1]});
    }
  }
  void reap(std::size_t n) {
    for (std::size_t i = 0; i < n && !children_.empty(); ++i) {
      ::close(children_.back().release);
      ::waitpid(children_.back().pid, nullptr, 0);
      children_.pop_back();
    }
  }

 private:
  struct Child {
    pid_t pid;
    int release;
  };
  std::vector<Child> children_;
};

// The counter against a listing of /proc. Other processes of the machine
// may come and go between the two; a try counts when the counter gives the
// same figure before and after the listing.
void expectCountEqualsListing(ProcessCounter& counter, const char* when) {
  std::string seen;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::int64_t before = counter.count();
    const std::int64_t listed = zema::testing::numericFolders("/proc");
    const std::int64_t after = counter.count();
    if (before == after && before == listed) return;
    seen += " (" + std::to_string(before) + " " + std::to_string(listed) + " " +
            std::to_string(after) + ")";
  }
  ADD_FAILURE() << when << ": count before, listing, count after:" << seen;
}

TEST(SystemProcessCount, EqualsAListingWhileChildrenStartAndEnd) {
  ProcessCounter counter(systemProcessCountSources());
  if (counter.method() != ProcessCountMethod::kLinkCount) {
    GTEST_SKIP() << "/proc is listed here: another pid namespace, or processes came and went "
                    "through every try at load";
  }
  Children children;
  expectCountEqualsListing(counter, "no children");
  for (int step = 1; step <= 5; ++step) {
    children.start(10);
    expectCountEqualsListing(counter, ("after starting " + std::to_string(10 * step)).c_str());
  }
  for (int step = 1; step <= 5; ++step) {
    children.reap(10);
    expectCountEqualsListing(counter, ("after reaping " + std::to_string(10 * step)).c_str());
  }
}

}  // namespace
}  // namespace linux_counters
}  // namespace zema
