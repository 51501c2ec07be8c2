// The library's own way into a channel (KORTrace), which hosts do not see.
#pragma once

#include <cstddef>
#include <string_view>

#include "ZEMACommon/host/TextView.h"

class KORTrace;

namespace zema {

class TraceOutput;

struct TraceAccess {
  // The same as TraPut (endsLine false) or TraPutLN (endsLine true) with the
  // text `head` followed by `text`, without building it first.
  static void write(KORTrace& channel, int level, bool endsLine, std::string_view head,
                    std::string_view text) {
    write(channel, level, endsLine, head, TextPieces{&text, 1});
  }
  // The same with the text in pieces, which are copied where the line is
  // written, not joined first.
  static void write(KORTrace& channel, int level, bool endsLine, std::string_view head,
                    TextPieces text);
  // A stamped piece: the same as write(stampLevel, false, stamp, stampEnd)
  // then write(level, endsLine, head, text), in one pass through the
  // channel, except near the open line's bound: there the stamp starts a
  // line of its own with its text, instead of ending the open line.
  static void writeStamped(KORTrace& channel, int stampLevel, std::string_view stamp,
                           std::string_view stampEnd, int level, bool endsLine,
                           std::string_view head, std::string_view text) {
    writeStamped(channel, stampLevel, stamp, stampEnd, level, endsLine, head,
                 TextPieces{&text, 1});
  }
  static void writeStamped(KORTrace& channel, int stampLevel, std::string_view stamp,
                           std::string_view stampEnd, int level, bool endsLine,
                           std::string_view head, TextPieces text);
  static const char* name(const KORTrace& channel);
  static TraceOutput& output(const KORTrace& channel);

  // Where KORTrace keeps its members, in bytes: hosts that build their own
  // channels compile its size and layout in, so these never change.
  struct ChannelLayout {
    std::size_t size;
    std::size_t active;  // the activation word
    std::size_t gate;    // the unload gate
    std::size_t state;   // the pointer to the channel's state
  };
  static ChannelLayout layout();
};

}  // namespace zema
