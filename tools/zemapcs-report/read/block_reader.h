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
#include <functional>
#include <string>

#include "read/trace_reader.h"

namespace zemapcs_report {

// When the memory of a replayed block may be used again. The reader's
// views last (TraceHandler::on_views_lasting): a handler that passes the
// lines of block k on to other threads tells the reader, through this, when
// they are done with them.
class BlockRetirement {
 public:
  virtual ~BlockRetirement() = default;
  // Every call of block `index` was made, and on_views_expiring() after
  // them. After the last block, called once more with the block count.
  virtual void replayed(std::size_t index) = 0;
  // Whether block `index` (replayed) may be used again; wait_retired()
  // returns once it may.
  virtual bool retired(std::size_t index) = 0;
  virtual void wait_retired(std::size_t index) = 0;
};

// With this many parsing threads the thread that builds the summaries sets
// the pace (with four it waits for blocks about 40% of the time); more
// would only hold more blocks in memory.
inline constexpr unsigned kDefaultReaderThreads = 6;

struct BlockReadOptions {
  unsigned threads = 0;  // 0: kDefaultReaderThreads; never more than the cores
  std::size_t block_bytes = std::size_t{256} << 10;
  // The input read so far, in bytes, after each block replayed.
  std::function<void(std::uint64_t)> progress;
  // Without it, a block is used again once replayed, and views last until
  // the next on_views_expiring() only.
  BlockRetirement* retirement = nullptr;
};

// The worker threads a read would use: `requested` (0: the default),
// capped at the machine's cores, at least 1.
unsigned reader_threads(unsigned requested);

// Reads the regular file at `path` into `handler`; `stats` gets the
// reader's counts. False when it cannot be opened or read.
//
// The handler's views last (on_views_lasting is called first): those of
// block k stay valid until on_views_expiring() has followed block k + 1 too,
// and, with a retirement, until it says block k is retired. After the last
// block on_views_expiring() is called once more: no view of the file
// outlives the call.
bool read_file_in_blocks(const std::string& path, TraceHandler& handler, ReaderStats& stats,
                         const BlockReadOptions& options = {});

}  // namespace zemapcs_report
