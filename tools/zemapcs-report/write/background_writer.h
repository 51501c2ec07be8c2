// Writes buffers to their streams on a thread of its own, so that the
// thread that makes them does not also pay for the system's copy of every
// byte into its files (for the CSV tables of a large trace, about as much
// as making the rows). Each stream gets its buffers in the order handed.
// Without a thread (the system gives none), a buffer is written at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zemapcs_report {

class BackgroundWriter {
 public:
  BackgroundWriter();
  // Writes what is handed and not yet written.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Takes the bytes of `buffer` to write to `stream`, and leaves an empty
  // buffer in its place. The stream is not to be used elsewhere until
  // finish().
  void write(std::ostream& stream, std::string& buffer);
  // Returns once every buffer handed was written.
  void finish();

 private:
  // Buffers handed and not yet written, at most: about 1 MiB of rows.
  static constexpr std::size_t kMaxQueued = 64;
  struct Item {
    std::ostream* stream = nullptr;
    std::string bytes;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable queued_;   // an item was queued, or the end
  std::condition_variable written_;  // an item was written
  std::deque<Item> queue_;
  std::vector<std::string> spare_;  // written buffers, their storage kept
  bool writing_ = false;  // the thread is writing an item it took
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace zemapcs_report
