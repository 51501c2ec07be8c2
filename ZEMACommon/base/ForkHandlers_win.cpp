// Windows: no fork, so the handlers have nothing to run around.
#include "ZEMACommon/base/ForkHandlers.h"

namespace zema::platform {

bool installForkHandlers(void (* /*prepare*/)(), void (* /*parent*/)(), void (* /*child*/)()) {
  return true;
}

}  // namespace zema::platform
