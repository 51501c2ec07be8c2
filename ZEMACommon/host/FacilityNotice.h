// The facility's own lines on stderr (warnings, the first failure of an
// output, the dropped total at unload), straight to the descriptor: never
// through an output (whose write lock the caller may hold) and never waiting
// for a stalled stderr.
#pragma once

#include <cstddef>
#include <string_view>

#include "ZEMACommon/host/platform/HostPlatform.h"

namespace zema {

inline void sayOnStandardError(const std::string_view* pieces, std::size_t count) {
  const platform::OutputTarget error = platform::standardError();
  platform::writeAll(error, pieces, count, platform::checkTarget(error),
                     platform::StallWait::None);
}

}  // namespace zema
