#include "read/block_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "read/prefetch.h"

namespace zemapcs_report {
namespace {

// Enough of a line's start to tell whether it is a library line: the
// longest stamp and the longest channel prefix.
constexpr std::size_t kLineStartBytes = 48;

// Replayed blocks kept while other threads use their lines, at most.
constexpr std::size_t kMaxKeptBlocks = 8;

struct Unparsed {
  std::uint64_t line = 0;
  std::string_view reason;
  std::string_view text;
};

struct Call {
  using Body = std::variant<Record, ThreadRecord, HeaderRecord, ProbeLine, StartLine, Unparsed>;
  // Made in place, the body copied once: a record is large.
  template <typename Line>
  Call(const Frame& f, const Line& line) : frame(f), body(std::in_place_type<Line>, line) {}

  Frame frame;
  Body body;
};

// One block's calls, and the texts they point into.
// Blocks are used again once replayed, their storage kept: the memory stays
// warm and the same size however long the trace.
struct Block {
  bool ok = true;
  ReaderStats stats;
  std::vector<Call> calls;
  std::vector<std::vector<char>> chunks;
  std::size_t chunks_used = 0;
  // Texts from the reader's own buffers. Held by pointer: a deque's move
  // may throw, and a vector of blocks would then copy them as it grows.
  std::unique_ptr<std::deque<std::string>> copies = std::make_unique<std::deque<std::string>>();

  void clear() {
    ok = true;
    stats = ReaderStats{};
    calls.clear();
    chunks_used = 0;
    copies->clear();
  }
};

static_assert(std::is_nothrow_move_constructible_v<Block>, "a vector of blocks would copy them");

// A worker's own handle on the file.
class FileReader {
 public:
  explicit FileReader(const std::string& path) : file_(path, std::ios::binary) {}
  bool read_at(char* data, std::size_t size, std::uint64_t at) {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(at));
    file_.read(data, static_cast<std::streamsize>(size));
    return file_ && static_cast<std::size_t>(file_.gcount()) == size;
  }
  bool is_open() const { return file_.is_open(); }

 private:
  std::ifstream file_;
};

// The first line start in [nominal, limit) that starts like a library
// line; `limit` when there is none (`limit` is at most `size`).
// Bounded by `limit`, a scan for a block's start reads at most its own
// bytes, however long the line the block falls in. A read that fails
// clears `read_ok` (the block is then reported as not read).
std::uint64_t block_start(FileReader& file, std::uint64_t size, std::uint64_t nominal, std::uint64_t limit,
                          bool& read_ok) {
  if (nominal == 0 || nominal >= limit) return std::min(nominal, limit);
  std::vector<char> piece(std::size_t{4} << 10);
  std::uint64_t at = nominal - 1;  // a line starts after a '\n'
  while (at + 1 < limit) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), limit - 1 - at));
    if (!file.read_at(piece.data(), n, at)) {
      read_ok = false;
      return limit;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (piece[i] != '\n') continue;
      const std::uint64_t line = at + i + 1;
      char head[kLineStartBytes];
      const std::size_t h = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size - line));
      if (!file.read_at(head, h, line)) {
        read_ok = false;
        return limit;
      }
      if (starts_like_library_line(std::string_view(head, h))) return line;
    }
    at += n;
  }
  return limit;
}

// Keeps every call of a block, its texts pointing into the block's chunks
// or copied.
class Recorder : public TraceHandler {
 public:
  explicit Recorder(Block& block) : block_(block) {}

  void set_chunk(const std::vector<char>& chunk) {
    begin_ = chunk.data();
    end_ = chunk.data() + chunk.size();
  }

  void on_record(const Frame& f, const Record& r) override {
    Record& kept = add(f, r);
    keep(kept.reference, kept.mark_text, kept.class_name, kept.function_name, kept.information);
    keep(kept.values_text);
    note_lead(f.line, kept);
  }
  void on_thread(const Frame& f, const ThreadRecord& t) override {
    ThreadRecord& kept = add(f, t);
    keep(kept.reference, kept.mark_text, kept.class_name, kept.function_name, kept.information,
         kept.thread_name);
    note_lead(f.line, kept);
  }
  void on_header(const Frame& f, const HeaderRecord& h) override { add(f, h); }
  void on_probe(const Frame& f, const ProbeLine& p) override {
    ProbeLine& kept = add(f, p);
    keep(kept.mark_text, kept.class_name, kept.function_name, kept.information, kept.text);
  }
  void on_start(const Frame& f, const StartLine& s) override {
    StartLine& kept = add(f, s);
    keep(kept.utc_date);
  }
  void on_unparsed(std::uint64_t line, std::string_view reason, std::string_view text) override {
    // The reason is a static text; the line's text is copied.
    Unparsed u{line, reason, text};
    keep_copy(u.text);
    block_.calls.emplace_back(Frame{}, u);
    used_ = true;
  }

  // Whether a call was kept since the last ask.
  bool take_used() { return std::exchange(used_, false); }

 private:
  // The lead fields of the record kept last, its views into the block.
  struct Lead {
    std::uint64_t line = 0;  // 0: no record kept yet
    bool shared_line = false;  // a record before it starts on its line too
    Mode mode = Mode::Abs;
    std::string_view reference, mark_text, class_name, function_name, information;
  };

  // Notes on `kept` (a kept Record or ThreadRecord at block line `line`)
  // the line of the record before it when their lead fields are equal, so
  // that the thread that replays the block need not compare them again.
  // Lines are never shared by two records of different blocks: the line
  // names one record unless records before it were glued on it.
  template <typename R>
  void note_lead(std::uint64_t line, R& kept) {
    if (last_.line != 0 && !last_.shared_line && kept.mode == last_.mode &&
        kept.reference == last_.reference && kept.mark_text == last_.mark_text &&
        kept.class_name == last_.class_name && kept.function_name == last_.function_name &&
        kept.information == last_.information) {
      kept.same_lead_as_line = last_.line;
    } else {
      kept.same_lead_as_line = 0;
    }
    last_.shared_line = last_.line == line;
    last_.line = line;
    last_.mode = kept.mode;
    last_.reference = kept.reference;
    last_.mark_text = kept.mark_text;
    last_.class_name = kept.class_name;
    last_.function_name = kept.function_name;
    last_.information = kept.information;
  }

  // A copy of the call, its texts still to be kept.
  template <typename Body>
  Body& add(const Frame& f, const Body& body) {
    Call& call = block_.calls.emplace_back(f, body);
    keep(call.frame.stamp);
    used_ = true;
    return std::get<Body>(call.body);
  }

  template <typename... Views>
  void keep(std::string_view& first, Views&... rest) {
    if (!first.empty() && (first.data() < begin_ || first.data() + first.size() > end_)) keep_copy(first);
    if constexpr (sizeof...(rest) > 0) keep(rest...);
  }

  void keep_copy(std::string_view& text) {
    if (text.empty()) {
      text = {};
      return;
    }
    text = block_.copies->emplace_back(text);
  }

  Block& block_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  bool used_ = false;
  Lead last_;
};

// Parses the bytes from `begin` to `end` of the file into `block`.
void parse_block(FileReader& file, std::uint64_t begin, std::uint64_t end, std::size_t chunk_bytes, Block& block) {
  Recorder recorder(block);
  TraceReader reader(recorder);
  for (std::uint64_t at = begin; at < end;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, end - at));
    if (block.chunks_used == block.chunks.size()) block.chunks.emplace_back();
    std::vector<char>& chunk = block.chunks[block.chunks_used];
    chunk.resize(n);
    if (!file.read_at(chunk.data(), n, at)) {
      block.ok = false;
      break;
    }
    recorder.set_chunk(chunk);
    reader.consume(std::string_view(chunk.data(), n));
    // A chunk that no call points into is used again at once.
    if (recorder.take_used()) ++block.chunks_used;
    at += n;
  }
  reader.end_input();
  block.stats = reader.stats();
}

// A kept record's note of the record before it, at the file's line.
template <typename R>
R& at_file_line(R& record, std::uint64_t first_line) {
  if (record.same_lead_as_line != 0) record.same_lead_as_line += first_line;
  return record;
}

// Hands a block's calls to the handler, at the line numbers of the file
// (set in place: the handler may keep the frames).
void replay(Block& block, std::uint64_t first_line, TraceHandler& handler) {
  // The calls were made on another core, and their line numbers are
  // written here: they are fetched ahead, to be written.
  constexpr std::size_t kCallsAhead = 4;
  const std::size_t n = block.calls.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kCallsAhead < n) {
      Call& ahead = block.calls[i + kCallsAhead];
      prefetch_for_write(&ahead.frame);
      prefetch_for_write(&ahead.body);
    }
    Call& call = block.calls[i];
    Frame& frame = call.frame;
    frame.line += first_line;
    switch (call.body.index()) {
      case 0: handler.on_record(frame, at_file_line(std::get<Record>(call.body), first_line)); break;
      case 1: handler.on_thread(frame, at_file_line(std::get<ThreadRecord>(call.body), first_line)); break;
      case 2: handler.on_header(frame, std::get<HeaderRecord>(call.body)); break;
      case 3: handler.on_probe(frame, std::get<ProbeLine>(call.body)); break;
      case 4: handler.on_start(frame, std::get<StartLine>(call.body)); break;
      default: {
        const Unparsed& u = std::get<Unparsed>(call.body);
        handler.on_unparsed(u.line + first_line, u.reason, u.text);
      }
    }
  }
}

// The blocks in flight between the workers and the replay.
class BlockQueue {
 public:
  BlockQueue(std::size_t blocks, std::size_t window) : blocks_(blocks), window_(window) {}

  // The next block to parse, or false when none is left. Waits while the
  // replay is `window` blocks behind.
  bool claim(std::size_t& index) {
    std::unique_lock<std::mutex> lock(mutex_);
    window_open_.wait(lock, [&] { return next_ >= blocks_ || next_ < replayed_ + window_; });
    if (next_ >= blocks_) return false;
    index = next_++;
    return true;
  }
  void done(std::size_t index, Block&& block) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ready_.emplace(index, std::move(block));
    if (index == replayed_) parsed_.notify_one();  // only the replay waits, for this one
  }
  // A block to parse into: one replayed before, or a new one.
  Block acquire() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return Block{};
    Block block = std::move(spare_.back());
    spare_.pop_back();
    block.clear();
    return block;
  }
  void recycle(Block&& block) {
    const std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(block));
  }
  // Block `index` once parsed.
  Block take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    parsed_.wait(lock, [&] { return ready_.count(index) > 0; });
    Block block = std::move(ready_.at(index));
    ready_.erase(index);
    replayed_ = index + 1;
    // One more block may be parsed; the last one lets every worker see the end.
    if (next_ >= blocks_) {
      window_open_.notify_all();
    } else {
      window_open_.notify_one();
    }
    return block;
  }

 private:
  std::mutex mutex_;
  std::condition_variable window_open_;  // workers wait for room
  std::condition_variable parsed_;       // the replay waits for its block
  std::map<std::size_t, Block> ready_;
  std::vector<Block> spare_;
  const std::size_t blocks_;
  const std::size_t window_;
  std::size_t next_ = 0;
  std::size_t replayed_ = 0;
};

// Without a thread to parse on, the file is read on this one as a stream,
// in pieces of a block (its views then last only for the call).
bool read_here(const std::string& path, std::size_t block_bytes, TraceHandler& handler, ReaderStats& stats,
               const BlockReadOptions& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  TraceReader reader(handler);
  std::vector<char> piece(block_bytes);
  std::size_t index = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    reader.consume(std::string_view(piece.data(), got));
    if (options.retirement) options.retirement->replayed(index++);
    handler.on_bytes_read(reader.stats().bytes);
    if (options.progress) options.progress(reader.stats().bytes);
  }
  reader.end_input();
  if (options.retirement) options.retirement->replayed(index);
  stats = reader.stats();
  return !in.bad();
}

}  // namespace

unsigned reader_threads(unsigned requested) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(requested == 0 ? kDefaultReaderThreads : requested, cores);
}

bool read_file_in_blocks(const std::string& path, TraceHandler& handler, ReaderStats& stats,
                         const BlockReadOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || !FileReader(path).is_open()) return false;
  const std::size_t block_bytes = std::max<std::size_t>(options.block_bytes, 1);
  const std::size_t blocks = static_cast<std::size_t>((size + block_bytes - 1) / block_bytes);
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(reader_threads(options.threads), std::max<std::size_t>(blocks, 1)));

  BlockQueue queue(blocks, std::size_t{threads} + 1);
  std::atomic<bool> opened{true};
  auto work = [&] {
    FileReader file(path);
    if (!file.is_open()) opened = false;
    for (std::size_t index = 0; queue.claim(index);) {
      Block block = queue.acquire();
      // A block holds the lines that start like the library's in its
      // nominal bytes, up to the next such line; with none, it is empty.
      const std::uint64_t next = std::min<std::uint64_t>((index + 1) * std::uint64_t{block_bytes}, size);
      bool read_ok = true;
      const std::uint64_t begin = block_start(file, size, index * std::uint64_t{block_bytes}, next, read_ok);
      const std::uint64_t end = begin == next ? begin : block_start(file, size, next, size, read_ok);
      parse_block(file, begin, end, block_bytes, block);
      block.ok = block.ok && read_ok;
      queue.done(index, std::move(block));
    }
  };
  std::vector<std::thread> workers;
  try {
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // The system gives no more threads: the ones there do the work, and
    // with none the file is read here.
    if (workers.empty()) return read_here(path, block_bytes, handler, stats, options);
  }

  bool ok = true;
  stats = ReaderStats{};
  handler.on_views_lasting();
  // Blocks replayed whose views may still be in use, oldest first.
  std::deque<std::pair<std::size_t, Block>> kept;
  auto recycle_oldest = [&] {
    queue.recycle(std::move(kept.front().second));
    kept.pop_front();
  };
  for (std::size_t index = 0; index < blocks; ++index) {
    Block block = queue.take(index);
    replay(block, stats.physical_lines, handler);
    handler.on_views_expiring();
    if (options.retirement) options.retirement->replayed(index);
    stats.add(block.stats);
    ok = ok && block.ok;
    kept.emplace_back(index, std::move(block));
    // A block's views last past the next block's; then until retired. Too
    // many kept blocks wait for the oldest.
    while (kept.size() > 1 && (!options.retirement || options.retirement->retired(kept.front().first))) {
      recycle_oldest();
    }
    if (kept.size() > kMaxKeptBlocks) {
      options.retirement->wait_retired(kept.front().first);
      recycle_oldest();
    }
    handler.on_bytes_read(stats.bytes);
    if (options.progress) options.progress(stats.bytes);
  }
  // The views of the last block expire too.
  handler.on_views_expiring();
  if (options.retirement) {
    options.retirement->replayed(blocks);
    for (const auto& [index, block] : kept) options.retirement->wait_retired(index);
  }
  kept.clear();
  for (std::thread& w : workers) w.join();
  if (blocks == 0) {
    TraceReader empty(handler);
    empty.end_input();
  }
  return ok && opened;
}

}  // namespace zemapcs_report
