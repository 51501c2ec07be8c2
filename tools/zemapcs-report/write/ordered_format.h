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
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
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
                std::size_t chunk_items = kDefaultChunkItems)
      : out_(out), format_(std::move(format)), chunk_items_(chunk_items == 0 ? 1 : chunk_items) {
    if (workers > 0) {
      try {
        writer_ = std::thread([this] { write_in_order(); });
      } catch (const std::system_error&) {
        workers = 0;  // no thread for the writing: none at all
      }
    }
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    if (threads_.empty() && writer_.joinable()) stop_writer();
    max_in_flight_ = threads_.empty() ? 1 : threads_.size() * kChunksPerWorker;
    filling_ = take_chunk();
  }
  OrderedFormat(const OrderedFormat&) = delete;
  OrderedFormat& operator=(const OrderedFormat&) = delete;
  ~OrderedFormat() { finish(); }

  void add(Item item) {
    filling_->items.push_back(std::move(item));
    if (filling_->items.size() == chunk_items_) hand_on();
  }

  // Writes what is left, in order, and ends the workers. Nothing may be
  // added after it.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (!filling_->items.empty()) hand_on();
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [&] { return chunks_.empty(); });
    ending_ = true;
    lock.unlock();
    more_.notify_all();
    formatted_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    writer_.join();
  }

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
      format_(filling_->number, filling_->items, filling_->text);
      out_.write(filling_->text.data(), static_cast<std::streamsize>(filling_->text.size()));
      filling_->items.clear();
      filling_->text.clear();
      filling_->number = next_number_++;
      return;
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
      lock.unlock();
      out_.write(chunk->text.data(), static_cast<std::streamsize>(chunk->text.size()));
      lock.lock();
      spare_.push_back(std::move(chunks_.front()));
      chunks_.pop_front();
      written_.notify_all();
    }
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
      lock.unlock();
      format_(chunk->number, chunk->items, chunk->text);
      lock.lock();
      chunk->formatted = true;
      formatted_.notify_all();
    }
  }

  std::ostream& out_;
  Format format_;
  std::size_t chunk_items_;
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
  std::vector<std::unique_ptr<Chunk>> spare_;
  bool ending_ = false;
  std::vector<std::thread> threads_;  // the workers
  std::thread writer_;
};

}  // namespace zemapcs_report
