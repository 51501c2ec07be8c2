// A channel: its name and destination, its output (TraceOutputs.h), its open
// lines (OpenLines.h), its activation word (TraceActivation.h at build,
// SetActive at run time) and its unload gate, joined behind KORTrace.
#include "ZEMACommon/host/KORTrace.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "ZEMACommon/host/OpenLines.h"
#include "ZEMACommon/host/TextView.h"
#include "ZEMACommon/host/TraceAccess.h"
#include "ZEMACommon/host/TraceActivation.h"
#include "ZEMACommon/host/TraceOutputs.h"
#include "ZEMACommon/host/TraceSink.h"
#include "ZEMACommon/host/TraceWriter.h"

namespace {

using zema::viewOf;

// At unload a call may still be inside the channel on a thread that the
// process's exit has stopped for good (Windows ends the other threads
// first): wait this long for it, then go on without writing or freeing.
constexpr std::chrono::milliseconds kUnloadWait{200};

std::size_t boundedOpenLineBytes(int openLineBytes) {
  const std::size_t bytes = openLineBytes > 0 ? static_cast<std::size_t>(openLineBytes) : 0;
  return bytes > KORTrace::kMaxOpenLineBytes ? KORTrace::kMaxOpenLineBytes : bytes;
}

}  // namespace

namespace zema {

// A channel's state behind KORTrace.
struct ChannelState {
  std::string name;
  std::string description;
  KORTraMode mode;
  std::string destination;
  TraceOutput* output = nullptr;
  OpenLines openLines;

  ChannelState(std::string_view channelName, std::string_view channelDescription,
               KORTraMode channelMode, std::string_view channelDestination,
               std::size_t reserveBytes)
      : name(channelName),
        description(channelDescription),
        mode(channelMode),
        destination(channelDestination),
        openLines(reserveBytes) {}
};

}  // namespace zema

using zema::ChannelState;

KORTrace::KORTrace(const char* name, const char* description, KORTraMode mode,
                   const char* destination, int openLineBytes)
    : state_(new ChannelState(viewOf(name), viewOf(description), mode, viewOf(destination),
                              boundedOpenLineBytes(openLineBytes))) {
  state_->output = &zema::outputFor(state_->destination);
  state_->openLines.enlistForFork(gate_);
  SetActive(zema::activatedByEnvironment(state_->name));
}

// Unload closes the channel's gate: a call that comes later does nothing.
// Once no call is inside, the lines still open are written and the state is
// freed.
KORTrace::~KORTrace() {
  SetActive(false);
  gate_.close();
  if (!gate_.waitUntilEmpty(kUnloadWait)) {
    // A call stopped inside for good: its state stays; this object's gate,
    // which the fork list points at, does not.
    state_->openLines.forgetChannelGate();
    return;
  }
  state_->openLines.delistForFork();
  state_->openLines.writeAllAndShrink(*state_->output);
  delete state_;
  state_ = nullptr;
}

int KORTrace::TraPut(int level, const char* text) {
  zema::TraceAccess::write(*this, level, false, {}, viewOf(text));
  return 0;
}

int KORTrace::TraPutLN(int level, const char* text) {
  zema::TraceAccess::write(*this, level, true, {}, viewOf(text));
  return 0;
}

std::uint64_t KORTrace::GetDroppedLines() const {
  // The outputs outlive every channel; the state may not, once unloaded.
  return gate_.isClosed() ? 0 : state_->output->counts().droppedLines;
}

namespace zema {

const char* TraceAccess::name(const KORTrace& channel) { return channel.state_->name.c_str(); }

TraceOutput& TraceAccess::output(const KORTrace& channel) { return *channel.state_->output; }

TraceAccess::ChannelLayout TraceAccess::layout() {
  static_assert(std::is_standard_layout_v<KORTrace>, "offsetof needs a standard-layout class");
  return ChannelLayout{sizeof(KORTrace), offsetof(KORTrace, active_), offsetof(KORTrace, gate_),
                       offsetof(KORTrace, state_)};
}

namespace {

// The text joined into one, for a sink or for a text in more pieces than a
// channel takes as they are.
std::string joined(std::string_view head, TextPieces text) {
  std::string whole;
  whole.reserve(head.size() + text.size());
  whole.append(head);
  for (std::size_t i = 0; i < text.count; ++i) {
    whole.append(text.pieces[i]);
  }
  return whole;
}

}  // namespace

void TraceAccess::write(KORTrace& channel, int level, bool endsLine, std::string_view head,
                        TextPieces text) {
  if (TraceSink* sink = traceSink()) {
    sink->onWrite(channel, endsLine, level, joined(head, text));
    return;
  }
  if (text.count > kMaxTextPieces) {
    const std::string whole = joined({}, text);
    write(channel, level, endsLine, head, std::string_view(whole));
    return;
  }
  const UnloadGate::Pass pass(channel.gate_);
  if (!pass.entered()) {
    return;  // after unload
  }
  ChannelState& state = *channel.state_;
  state.openLines.put(*state.output, endsLine, LinePiece{{}, {}, head, text});
}

void TraceAccess::writeStamped(KORTrace& channel, int stampLevel, std::string_view stamp,
                               std::string_view stampEnd, int level, bool endsLine,
                               std::string_view head, TextPieces text) {
  if (traceSink() != nullptr) {
    write(channel, stampLevel, false, stamp, stampEnd);
    write(channel, level, endsLine, head, text);
    return;
  }
  if (text.count > kMaxTextPieces) {
    const std::string whole = joined({}, text);
    writeStamped(channel, stampLevel, stamp, stampEnd, level, endsLine, head,
                 std::string_view(whole));
    return;
  }
  const UnloadGate::Pass pass(channel.gate_);
  if (!pass.entered()) {
    return;  // after unload
  }
  ChannelState& state = *channel.state_;
  state.openLines.put(*state.output, endsLine, LinePiece{stamp, stampEnd, head, text});
}

}  // namespace zema
