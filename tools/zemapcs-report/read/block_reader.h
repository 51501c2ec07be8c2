// Reading a trace file on several threads. The file is cut into blocks at
// lines that start like library lines (so no record, glued run or joined
// text spans two blocks); each block is parsed on a worker thread into a
// list of the handler calls it makes, and the calls are replayed on the
// calling thread, block after block, with the line numbers of the whole
// file. The handler gets the same calls, in the same order, as from
// TraceReader::read, and runs on the calling thread only: what needs the
// whole trace in order (a report's records across lines, stamps passing
// midnight, the step tree) is the handler's, as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "read/trace_reader.h"

namespace zemapcs_report {

struct BlockReadOptions {
  unsigned threads = 0;  // 0: one per core; never more than the cores
  std::size_t block_bytes = std::size_t{256} << 10;
};

// The worker threads a read would use: `requested` (0: all), capped at the
// machine's cores, at least 1.
unsigned reader_threads(unsigned requested);

// Reads the regular file at `path` into `handler`; `stats` gets the
// reader's counts. False when it cannot be opened or read.
bool read_file_in_blocks(const std::string& path, TraceHandler& handler, ReaderStats& stats,
                         const BlockReadOptions& options = {});

}  // namespace zemapcs_report
