/*
 * Passes buffers from callers to one thread through a bounded queue. One mutex guards the queue,
 * the spare buffers and both flags, and the thread lets go of it while it writes to a stream.
 * Emptied strings go back through spare_, so later callers get storage to reuse.
 */
#include "write/background_writer.h"

#include <system_error>

namespace zemapcs_report {

BackgroundWriter::BackgroundWriter() {
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread: write() writes at once.
  }
}

BackgroundWriter::~BackgroundWriter() {
  finish();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::write(std::ostream& stream, std::string& buffer) {
  if (!thread_.joinable()) {
    stream.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Holds the caller back while 64 items wait, so that memory stays bounded when the streams are
  // slower than the rows.
  written_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
  queue_.push_back(Item{&stream, std::move(buffer)});
  buffer.clear();
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  queued_.notify_one();
}

void BackgroundWriter::finish() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // The thread takes an item off the queue before writing it, so an empty queue alone does not
  // mean done.
  written_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

void BackgroundWriter::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    item.stream->write(item.bytes.data(), static_cast<std::streamsize>(item.bytes.size()));
    item.bytes.clear();
    lock.lock();
    writing_ = false;
    spare_.push_back(std::move(item.bytes));
    written_.notify_all();
  }
}

}  // namespace zemapcs_report
