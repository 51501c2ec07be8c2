// The library's own way into a channel (KORTrace), which hosts do not see.
#pragma once

#include <string_view>

class KORTrace;

namespace zema {

class TraceOutput;

struct TraceAccess {
  // The same as TraPut (endsLine false) or TraPutLN (endsLine true) with the
  // text `head` followed by `text`, without building it first.
  static void write(KORTrace& channel, int level, bool endsLine, std::string_view head,
                    std::string_view text);
  // A stamped whole line: the same as write(level, false, stamp, stampEnd)
  // then write(level, true, head, text), in one pass through the channel.
  static void writeStampedLine(KORTrace& channel, int level, std::string_view stamp,
                               std::string_view stampEnd, std::string_view head,
                               std::string_view text);
  static const char* name(const KORTrace& channel);
  static TraceOutput& output(const KORTrace& channel);
};

}  // namespace zema
