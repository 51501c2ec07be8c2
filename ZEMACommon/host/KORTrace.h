// KORTrace: a channel of the host trace facility.
//
// A channel is on when its activation word is non-zero. The word is set at
// construction from KORTRACE_ACTIVE (a comma-separated list of channel names,
// or "all") and can be switched at any time with SetActive. Output goes to the
// channel's destination ("STDOUT", "STDERR" or a file path, appended to), or
// to the file named by KORTRACE_OUTPUT when that is set and can be opened.
//
// Every completed line reaches its destination in one write, and lines written
// by several threads never interleave. Text put with TraPut stays open with
// its channel and its thread until TraPutLN ends the line. A destination that
// fails (closed pipe, full disk, closed descriptor) drops the line and never
// stops or kills the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "ZEMACommon/Export.h"

enum KORTraMode { KORTraMode_Default = 0 };

class ZEMACOMMON_API KORTrace {
 public:
  // `openLineBytes` is the storage first reserved for a line left open by
  // TraPut; an open line never holds more than kMaxOpenLineBytes.
  KORTrace(const char* name, const char* description, KORTraMode mode, const char* destination,
           int openLineBytes);
  ~KORTrace();  // ends and writes the lines still open
  KORTrace(const KORTrace&) = delete;
  KORTrace& operator=(const KORTrace&) = delete;

  // Writes the text at the given level and leaves the line open. Returns 0.
  int TraPut(int level, const char* text);
  // Writes the text at the given level and ends the line. Returns 0.
  int TraPutLN(int level, const char* text);

  // The activation word; in this host it is never null.
  const std::atomic<int>* ActivationWord() const { return &active_; }
  bool IsActive() const { return active_.load(std::memory_order_relaxed) != 0; }
  void SetActive(bool active) { active_.store(active ? 1 : 0, std::memory_order_relaxed); }
  const char* GetName() const;

  // The same as TraPut (endsLine false) or TraPutLN (endsLine true) with the
  // text `head` followed by `text`, without building it first.
  void Write(int level, bool endsLine, std::string_view head, std::string_view text);

  static constexpr std::size_t kMaxOpenLineBytes = std::size_t{64} * 1024;

  struct State;  // the channel's lines and output; opaque to hosts

 private:
  std::atomic<int> active_{0};
  State* state_;
};
