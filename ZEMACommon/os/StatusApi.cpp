/*
 * Keeps the swappable status table and numbers each thread's outermost sample, so that samples
 * nested in it share one number.
 */
#include "ZEMACommon/os/StatusApi.h"

#include <atomic>

namespace zema {
namespace {
const StatusApi* activeStatusApi = nullptr;
std::atomic<std::uint64_t> lastStatusSample{0};
thread_local std::uint64_t threadStatusSample = 0;
}  // namespace

StatusSample::StatusSample() noexcept : outermost_(threadStatusSample == 0) {
  // The first sample gets 0 + 1 = 1, since 0 marks a thread with no sample.
  if (outermost_) threadStatusSample = lastStatusSample.fetch_add(1, std::memory_order_relaxed) + 1;
}

StatusSample::~StatusSample() {
  // An inner sample must not clear the number its outer one still uses.
  if (outermost_) threadStatusSample = 0;
}

std::uint64_t currentStatusSample() noexcept { return threadStatusSample; }

const StatusApi& statusApi() {
  return activeStatusApi != nullptr ? *activeStatusApi : systemStatusApi();
}

void setStatusApi(const StatusApi* api) { activeStatusApi = api; }

}  // namespace zema
