/*
 * Shares one sink pointer, not owned and null at first, between threads.
 */
#include "ZEMACommon/host/TraceSink.h"

#include <atomic>

namespace zema {

namespace {

std::atomic<TraceSink*> installedSink{nullptr};

}  // namespace

// Release pairs with traceSink's acquire, so readers see the sink fully built.
void setTraceSink(TraceSink* sink) { installedSink.store(sink, std::memory_order_release); }

TraceSink* traceSink() { return installedSink.load(std::memory_order_acquire); }

}  // namespace zema
