#include "ZEMACommon/host/KORTrace.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZEMACommon/host/TraceFacility.h"

namespace {

std::string_view viewOf(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// A line left open by TraPut, owned by one thread until TraPutLN ends it.
// Ended slots are kept, free, so their storage is reused.
struct OpenLine {
  std::thread::id owner;  // default id: free
  std::string text;
};

}  // namespace

struct KORTrace::State {
  std::string name;
  std::string description;
  KORTraMode mode;
  std::string destination;
  std::size_t openLineBytes;
  zema::TraceOutput* output;
  std::mutex mutex;
  std::vector<OpenLine> openLines;

  OpenLine* openLineOf(std::thread::id thread) {
    for (OpenLine& line : openLines) {
      if (line.owner == thread) {
        return &line;
      }
    }
    return nullptr;
  }

  OpenLine& claimOpenLine(std::thread::id thread) {
    for (OpenLine& line : openLines) {
      if (line.owner == std::thread::id()) {
        line.owner = thread;
        return line;
      }
    }
    OpenLine& line = openLines.emplace_back();
    line.owner = thread;
    line.text.reserve(openLineBytes);
    return line;
  }

  void writeLine(std::string_view open, std::string_view head, std::string_view text) {
    const std::string_view pieces[] = {open, head, text, "\n"};
    output->writeLine(pieces, 4);  // a failed destination drops the line
  }
};

KORTrace::KORTrace(const char* name, const char* description, KORTraMode mode,
                   const char* destination, int openLineBytes)
    : state_(new State{std::string(viewOf(name)), std::string(viewOf(description)), mode,
                       std::string(viewOf(destination)),
                       openLineBytes > 0 ? static_cast<std::size_t>(openLineBytes) : 0,
                       nullptr, {}, {}}) {
  if (state_->openLineBytes > kMaxOpenLineBytes) {
    state_->openLineBytes = kMaxOpenLineBytes;
  }
  state_->output = &zema::outputFor(state_->destination);
  SetActive(zema::activatedByEnvironment(state_->name));
}

KORTrace::~KORTrace() {
  for (const OpenLine& line : state_->openLines) {
    if (!line.text.empty()) {
      state_->writeLine(line.text, {}, {});
    }
  }
  delete state_;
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
  const std::thread::id thread = std::this_thread::get_id();
  const std::lock_guard<std::mutex> lock(state_->mutex);
  OpenLine* open = state_->openLineOf(thread);
  if (endsLine) {
    if (open != nullptr) {
      state_->writeLine(open->text, head, text);
      open->text.clear();
      open->owner = std::thread::id();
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
    open->text.clear();
    open->owner = std::thread::id();
    return;
  }
  open->text.append(head).append(text);
}
