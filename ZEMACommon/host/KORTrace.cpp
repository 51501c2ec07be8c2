#include "ZEMACommon/host/KORTrace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZEMACommon/host/ForkSafeMutex.h"
#include "ZEMACommon/host/TraceFacility.h"
#include "ZEMACommon/host/platform/ForkHooks.h"

namespace {

std::string_view viewOf(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// A number for the calling thread, never given to another thread of the
// process (thread ids are reused once a thread has ended). 0: none yet.
std::uint64_t currentThreadSerial() {
  static std::atomic<std::uint64_t> lastSerial{0};
  thread_local std::uint64_t serial = 0;  // trivial: no destructor to run at thread exit
  if (serial == 0) {
    serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return serial;
}

// A line left open by TraPut, owned by one thread until TraPutLN ends it.
// Ended slots are kept, free, so their storage is reused.
struct OpenLine {
  std::uint64_t owner = 0;      // the thread's serial; 0: free
  std::uint64_t claimedAt = 0;  // when its owner claimed it, to find the longest held
  std::string text;
};

// At most this many threads have a line open on a channel at once; beyond
// it, the longest-held open line is written out (so nothing is lost) and its
// slot reused. Threads that end with a line open thus cost no more than this.
constexpr std::size_t kMaxOpenLines = 64;

// At unload a lock may be held by a thread that the process's exit has
// stopped for good (Windows ends the other threads first): wait this long for
// it, then go on without writing.
constexpr std::chrono::milliseconds kUnloadLockWait{200};

bool lockForUnload(zema::ForkSafeMutex& mutex) {
  const auto deadline = std::chrono::steady_clock::now() + kUnloadLockWait;
  while (!mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

struct KORTrace::State {
  std::string name;
  std::string description;
  KORTraMode mode;
  std::string destination;
  std::size_t openLineBytes;
  zema::TraceOutput* output = nullptr;
  zema::ForkSafeMutex mutex{zema::LockRank::Channel};
  std::vector<OpenLine> openLines;
  std::uint64_t claims = 0;  // counts the claims, to age the open lines
  bool finished = false;  // unloaded: later writes are dropped

  State(std::string_view channelName, std::string_view channelDescription, KORTraMode channelMode,
        std::string_view channelDestination, std::size_t reserveBytes)
      : name(channelName),
        description(channelDescription),
        mode(channelMode),
        destination(channelDestination),
        openLineBytes(reserveBytes) {}

  OpenLine* openLineOf(std::uint64_t thread) {
    for (OpenLine& line : openLines) {
      if (line.owner == thread) {
        return &line;
      }
    }
    return nullptr;
  }

  OpenLine& claimOpenLine(std::uint64_t thread) {
    std::size_t slot = openLines.size();
    for (std::size_t i = 0; i < openLines.size(); ++i) {
      if (openLines[i].owner == 0) {
        slot = i;
        break;
      }
    }
    if (slot == openLines.size() && openLines.size() >= kMaxOpenLines) {
      slot = 0;
      for (std::size_t i = 1; i < openLines.size(); ++i) {
        if (openLines[i].claimedAt < openLines[slot].claimedAt) {
          slot = i;
        }
      }
      writeLine(openLines[slot].text, {}, {});
      openLines[slot].text.clear();
    }
    if (slot == openLines.size()) {
      openLines.emplace_back().text.reserve(openLineBytes);
    }
    openLines[slot].owner = thread;
    openLines[slot].claimedAt = ++claims;
    return openLines[slot];
  }

  void release(OpenLine& line) {
    line.text.clear();
    line.owner = 0;
  }

  void writeLine(std::string_view open, std::string_view head, std::string_view text) const {
    const std::string_view pieces[] = {open, head, text, "\n"};
    output->writeLine(pieces, 4);  // a failed destination drops the line
  }

  // In a child after fork: the lines other threads of the parent had open
  // are the parent's to end.
  void dropOpenLines() {
    for (OpenLine& line : openLines) {
      release(line);
    }
  }
};

namespace {

// Every channel's state, for the child's side of fork. States are never freed
// (see ~KORTrace), so the list holds no dangling entry.
struct ChannelStates {
  std::mutex mutex;
  std::vector<KORTrace::State*> states;
};

}  // namespace

namespace {

ChannelStates& channelStates() {
  static ChannelStates* states = new ChannelStates;  // lives to the very end of the process
  return *states;
}

// In the child after fork, once every lock is free again (ForkSafeMutex).
void dropInheritedOpenLines() {
  ChannelStates& all = channelStates();
  for (KORTrace::State* state : all.states) {
    state->dropOpenLines();
  }
}

void registerForkHookOnce() {
  static zema::platform::ForkHook hook{nullptr, nullptr, &dropInheritedOpenLines};
  static const bool registered = (zema::platform::registerForkHook(hook), true);
  (void)registered;
}

}  // namespace

KORTrace::KORTrace(const char* name, const char* description, KORTraMode mode,
                   const char* destination, int openLineBytes)
    : state_(new State(viewOf(name), viewOf(description), mode, viewOf(destination),
                       openLineBytes > 0 ? static_cast<std::size_t>(openLineBytes) : 0)) {
  if (state_->openLineBytes > kMaxOpenLineBytes) {
    state_->openLineBytes = kMaxOpenLineBytes;
  }
  state_->output = &zema::outputFor(state_->destination);
  {
    ChannelStates& all = channelStates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.states.push_back(state_);
  }
  registerForkHookOnce();
  SetActive(zema::activatedByEnvironment(state_->name));
}

// Unload ends and writes the lines still open, and finishes the channel: a
// thread that still writes while the process exits finds it finished and
// writes nothing. The state is kept (not freed) for such late writers.
KORTrace::~KORTrace() {
  SetActive(false);
  if (!lockForUnload(state_->mutex)) {
    return;
  }
  for (OpenLine& line : state_->openLines) {
    if (!line.text.empty()) {
      state_->writeLine(line.text, {}, {});
    }
    line.text = std::string();  // the storage, not the state, is given back
  }
  state_->finished = true;
  state_->mutex.unlock();
}

const char* KORTrace::GetName() const { return state_->name.c_str(); }

int KORTrace::TraPut(int level, const char* text) {
  Write(level, false, {}, viewOf(text));
  return 0;
}

int KORTrace::TraPutLN(int level, const char* text) {
  Write(level, true, {}, viewOf(text));
  return 0;
}

void KORTrace::Write(int level, bool endsLine, std::string_view head, std::string_view text) {
  if (zema::TraceSink* sink = zema::traceSink()) {
    std::string whole;
    whole.reserve(head.size() + text.size());
    whole.append(head).append(text);
    sink->onWrite(*this, endsLine, level, whole);
    return;
  }
  const std::uint64_t thread = currentThreadSerial();
  const std::lock_guard<zema::ForkSafeMutex> lock(state_->mutex);
  if (state_->finished) {
    return;
  }
  OpenLine* open = state_->openLineOf(thread);
  if (endsLine) {
    if (open != nullptr) {
      state_->writeLine(open->text, head, text);
      state_->release(*open);
    } else {
      state_->writeLine({}, head, text);
    }
    return;
  }
  if (open == nullptr) {
    open = &state_->claimOpenLine(thread);
  }
  // Bounded: an open line that would outgrow the limit is written out, with
  // the new text, as a line of its own, so nothing is lost and the buffer
  // never holds more than the limit.
  if (open->text.size() + head.size() + text.size() > kMaxOpenLineBytes) {
    state_->writeLine(open->text, head, text);
    state_->release(*open);
    return;
  }
  open->text.append(head).append(text);
}
