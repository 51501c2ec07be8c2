// The thread record, written when ZEMAPCS_TracesThreads is "1": after a
// report's nine records, one more of the same shape (":Thread:", the mode
// tag, reference, mark, class and function, information) that says which
// thread reported: process id, thread id, the thread's and the process's
// kernel and user CPU time in whole microseconds, and the thread's name.
// Its values are absolute in every mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZEMACommon/host/KORUnicodeString.h"
#include "ZEMACommon/sampling/Sampler.h"
#include "ZEMACommon/tracker/RecordLayout.h"

namespace zema {

// What the thread record prints: the calling thread's sample, and the
// process's times of the report's own sample.
struct ThreadFigures {
  ThreadSample thread;
  std::uint64_t processKernelTime = 0;  // 100-ns units
  std::uint64_t processUserTime = 0;    // 100-ns units
};

// `name` with each "," replaced by "~" and every control character (below
// 0x20, and 0x7F) left out, into `out`, which holds at least name.size()
// bytes. Returns the result.
std::string_view sanitiseThreadName(std::string_view name, char* out);

// The thread record of a report.
void composeThreadRecord(KORUnicodeString& out, Mode mode, std::string_view reference,
                         std::string_view mark, const CallerTexts& caller,
                         const ThreadFigures& figures);
// Its header record for `mode`: the titles, the same for every mode.
void composeThreadHeaderRecord(KORUnicodeString& out, Mode mode);

// The four header records, one per mode (Abs, Ref, Rel, Chn), on the
// detailed channel.
void writeThreadHeaderRecords(int level);

}  // namespace zema
