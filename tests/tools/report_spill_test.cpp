// The records the timeline keeps on disk come back as they were written, in
// order, across the write and read buffers, with two readers at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/spill_file.h"

namespace zemapcs_report {
namespace {

struct Written {
  std::uint64_t number;
  std::string text;
};

std::vector<Written> records() {
  std::vector<Written> all;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    // Lengths 0 to 996, so records straddle every buffer edge; one text
    // longer than a buffer.
    all.push_back({i * 7919, std::string(static_cast<std::size_t>(i * 37 % 997), static_cast<char>('a' + i % 26))});
  }
  all[2500].text.assign(std::size_t{600} * 1024, 'L');
  return all;
}

bool read_one(SpillFile::Reader& reader, Written& record) {
  return reader.read(&record.number, sizeof record.number) && reader.read_text(record.text);
}

TEST(SpillFile, RecordsComeBackInOrderToEachReader) {
  const std::vector<Written> all = records();
  SpillFile file;
  for (const Written& r : all) {
    file.append(&r.number, sizeof r.number);
    file.append_text(r.text);
  }
  SpillFile::Reader first = file.reader();
  SpillFile::Reader second = file.reader();
  Written a, b;
  for (const Written& r : all) {
    ASSERT_TRUE(read_one(first, a));
    ASSERT_TRUE(read_one(second, b));
    ASSERT_EQ(a.number, r.number);
    ASSERT_EQ(a.text, r.text);
    ASSERT_EQ(b.number, r.number);
    ASSERT_EQ(b.text, r.text);
  }
  EXPECT_FALSE(read_one(first, a));
  EXPECT_FALSE(read_one(second, b));
}

TEST(SpillFile, AnEmptyFileReadsNothing) {
  SpillFile file;
  std::uint64_t number = 0;
  EXPECT_FALSE(file.reader().read(&number, sizeof number));
}

}  // namespace
}  // namespace zemapcs_report
