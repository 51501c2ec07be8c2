// Buffers handed to the background writer reach their streams whole and in
// the order handed, whatever the streams they go to, and every one of them
// is written once finish() returns.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "write/background_writer.h"

namespace zemapcs_report {
namespace {

// A stream buffer that takes no bytes until it is opened: the writer's
// first write waits, and the buffers handed meanwhile queue up.
class GatedBuffer : public std::streambuf {
 public:
  void open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  std::string text() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::string text_;
};

TEST(BackgroundWriter, EachStreamGetsItsBuffersInTheirOrder) {
  GatedBuffer first_bytes, second_bytes;
  std::ostream first(&first_bytes), second(&second_bytes);
  std::string expected_first, expected_second;
  BackgroundWriter writer;
  std::string buffer;
  for (int i = 0; i < 40; ++i) {
    buffer += "row " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
    const bool to_first = i % 3 != 0;
    (to_first ? expected_first : expected_second) += buffer;
    writer.write(to_first ? first : second, buffer);
    ASSERT_TRUE(buffer.empty()) << i;
  }
  first_bytes.open();
  second_bytes.open();
  writer.finish();
  EXPECT_EQ(first_bytes.text(), expected_first);
  EXPECT_EQ(second_bytes.text(), expected_second);
}

}  // namespace
}  // namespace zemapcs_report
