#include "ZEMACommon/os/StatusApi.h"

namespace zema {
namespace {
const StatusApi* activeStatusApi = nullptr;
}  // namespace

const StatusApi& statusApi() {
  return activeStatusApi != nullptr ? *activeStatusApi : systemStatusApi();
}

void setStatusApi(const StatusApi* api) { activeStatusApi = api; }

}  // namespace zema
