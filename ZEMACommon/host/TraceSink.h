// The capture seam for tests: while a sink is installed, every write of
// every channel goes to it instead of the channel's output.
#pragma once

#include <string_view>

class KORTrace;

namespace zema {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void onWrite(const KORTrace& channel, bool endsLine, int level, std::string_view text) = 0;
};
void setTraceSink(TraceSink* sink);
TraceSink* traceSink();

}  // namespace zema
