// POSIX: the handlers run through pthread_atfork.
#include "ZEMACommon/base/ForkHandlers.h"

#include <pthread.h>

namespace zema::platform {

bool installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) {
  return pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace zema::platform
