// Formats a stream of items on worker threads, a chunk of them at a time,
// and writes the chunks' texts to the output in the items' order, on a
// thread of its own: the output is the same, byte for byte, as from
// formatting them one after the other on the calling thread, which only
// gathers the items. At most a few chunks per worker are formatted or
// waiting at once, so memory stays bounded however many items come.
//
//   OrderedFormat<Item> format(out, [](std::size_t chunk, const std::vector<Item>& items,
//                                      std::string& text) { ... }, 3);
//   for (...) format.add(item);
//   format.finish();
//
// Without workers (0 asked, or the system gives no thread) each chunk is
// formatted on the calling thread.
//
// `between` goes before every chunk that has text and follows text (with
// `after_text`, the text written before the first chunk counts): the
// separator of the elements that the chunks hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zemapcs_report {

template <typename Item>
class OrderedFormat {
 public:
  // Appends the text of `items`, the chunk numbered `chunk` (from 0), to
  // `text`. Called on the workers, for several chunks at once: it may read
  // what is shared, but not change it.
  using Format = std::function<void(std::size_t chunk, const std::vector<Item>& items, std::string& text)>;

  static constexpr std::size_t kDefaultChunkItems = 256;
  static constexpr std::size_t kChunksPerWorker = 4;

  OrderedFormat(std::ostream& out, Format format, unsigned workers,
                std::size_t chunk_items = kDefaultChunkItems, std::string between = {}, bool after_text = false)
      : out_(out), format_(std::move(format)), chunk_items_(chunk_items == 0 ? 1 : chunk_items),
        between_(std::move(between)), after_text_(after_text) {
    if (workers > 0) {
      try {
        writer_ = std::thread([this] { write_in_order(); });
      } catch (...) {
        workers = 0;  // no thread for the writing: none at all
      }
    }
    try {
      threads_.reserve(workers);
    } catch (...) {
      workers = 0;
    }
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (...) {
        break;  // as many as the system gives
      }
    }
    if (threads_.empty() && writer_.joinable()) stop_writer();
    max_in_flight_ = threads_.empty() ? 1 : threads_.size() * kChunksPerWorker;
    filling_ = take_chunk();
  }
  OrderedFormat(const OrderedFormat&) = delete;
  OrderedFormat& operator=(const OrderedFormat&) = delete;
  // Without finish() (an exception on the way), what is not written is
  // left out.
  ~OrderedFormat() { stop(true); }

  void add(Item item) {
    filling_->items.push_back(std::move(item));
    if (filling_->items.size() == chunk_items_) hand_on();
  }

  // Writes what is left, in order, and ends the workers; an exception of
  // the format comes out here. Nothing may be added after it.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (!filling_->items.empty()) hand_on();
    stop(false);
    if (failure_) std::rethrow_exception(failure_);
  }

  // Whether any chunk had text.
  bool wrote_text() const { return wrote_text_; }

 private:
  struct Chunk {
    std::size_t number = 0;
    std::vector<Item> items;
    std::string text;
    bool formatted = false;
  };

  std::unique_ptr<Chunk> take_chunk() {
    std::unique_ptr<Chunk> chunk;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!chunk) chunk = std::make_unique<Chunk>();
    chunk->number = next_number_++;
    chunk->items.clear();
    chunk->text.clear();
    chunk->formatted = false;
    return chunk;
  }

  // The chunk being filled is full (or the last): it goes to the workers,
  // or is formatted and written here without them; with too many in
  // flight, the oldest is waited for.
  void hand_on() {
    if (threads_.empty()) {
      Chunk& chunk = *filling_;
      chunk.text.clear();
      format_(chunk.number, chunk.items, chunk.text);
      write_text(chunk.text);
      chunk.items.clear();
      chunk.number = next_number_++;
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure_) {
        // A chunk could not be formatted: the rest is not either.
        filling_->items.clear();
        return;
      }
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      written_.wait(lock, [&] { return chunks_.size() < max_in_flight_; });
      chunks_.push_back(std::move(filling_));
      ++unformatted_;
      more_.notify_one();
    }
    filling_ = take_chunk();
  }

  // The writer: each chunk, oldest first, once formatted; the stream is
  // written without the lock.
  void write_in_order() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      formatted_.wait(lock, [&] { return ending_ || (!chunks_.empty() && chunks_.front()->formatted); });
      if (chunks_.empty() || !chunks_.front()->formatted) return;  // the end
      Chunk* chunk = chunks_.front().get();
      const bool write = !failure_;
      lock.unlock();
      if (write) write_text(chunk->text);
      lock.lock();
      spare_.push_back(std::move(chunks_.front()));
      chunks_.pop_front();
      written_.notify_all();
    }
  }

  void write_text(const std::string& text) {
    if (text.empty()) return;
    if (after_text_) out_.write(between_.data(), static_cast<std::streamsize>(between_.size()));
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    after_text_ = true;
    wrote_text_ = true;
  }

  // Ends the threads: once every chunk handed on was written, or (`now`)
  // at once, leaving the rest out.
  void stop(bool now) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (now) {
      failure_ = failure_ ? failure_ : std::make_exception_ptr(std::runtime_error("left out"));
      unformatted_ = 0;
    }
    written_.wait(lock, [&] { return chunks_.empty() || (now && !chunks_.front()->formatted && busy_ == 0); });
    ending_ = true;
    lock.unlock();
    more_.notify_all();
    formatted_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    writer_.join();
  }

  // Without workers, the writer is not needed.
  void stop_writer() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    formatted_.notify_all();
    writer_.join();
    ending_ = false;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return ending_ || unformatted_ > 0; });
      if (unformatted_ == 0) return;
      // The oldest chunk no worker has taken.
      Chunk* chunk = chunks_[chunks_.size() - unformatted_].get();
      --unformatted_;
      ++busy_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        format_(chunk->number, chunk->items, chunk->text);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      --busy_;
      if (failure && !failure_) failure_ = failure;
      chunk->formatted = true;
      formatted_.notify_all();
      written_.notify_all();
    }
  }

  std::ostream& out_;
  Format format_;
  std::size_t chunk_items_;
  std::string between_;
  bool after_text_;  // of the writing thread (the calling one without workers)
  bool wrote_text_ = false;
  std::size_t max_in_flight_ = 1;
  std::unique_ptr<Chunk> filling_;
  std::size_t next_number_ = 0;
  bool finished_ = false;

  std::mutex mutex_;
  std::condition_variable more_;       // a chunk to format, or the end
  std::condition_variable formatted_;  // a chunk was formatted, or the end
  std::condition_variable written_;    // a chunk was written
  // Handed on, not yet written, oldest first; the last `unformatted_` of
  // them are not taken by any worker yet.
  std::deque<std::unique_ptr<Chunk>> chunks_;
  std::size_t unformatted_ = 0;
  std::size_t busy_ = 0;  // workers formatting a chunk
  std::exception_ptr failure_;  // the first exception of the format
  std::vector<std::unique_ptr<Chunk>> spare_;
  bool ending_ = false;
  std::vector<std::thread> threads_;  // the workers
  std::thread writer_;
};

}  // namespace zemapcs_report
