// Items formatted on worker threads, a chunk at a time, reach the output in
// their order and whole, however many workers and whatever the chunk size.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "write/ordered_format.h"

namespace zemapcs_report {
namespace {

TEST(OrderedFormat, WritesEveryItemInItsOrder) {
  constexpr int kItems = 5000;
  std::string expected;
  for (int i = 0; i < kItems; ++i) expected += std::to_string(i) + ",";
  struct Case {
    unsigned workers;
    std::size_t chunk_items;
  };
  for (const Case& c : {Case{0, 7}, Case{1, 7}, Case{4, 1}, Case{4, 7}, Case{4, kItems + 1}}) {
    std::ostringstream out;
    std::vector<std::size_t> chunk_sizes((kItems + c.chunk_items - 1) / c.chunk_items, 0);
    {
      OrderedFormat<int> format(
          out,
          [&](std::size_t chunk, const std::vector<int>& items, std::string& text) {
            chunk_sizes.at(chunk) = items.size();  // each chunk's own slot: no two workers share one
            for (int i : items) text += std::to_string(i) + ",";
          },
          c.workers, c.chunk_items);
      for (int i = 0; i < kItems; ++i) format.add(i);
      format.finish();
    }
    EXPECT_EQ(out.str(), expected) << c.workers << " workers, chunks of " << c.chunk_items;
    std::size_t formatted = 0;
    for (std::size_t n : chunk_sizes) formatted += n;
    EXPECT_EQ(formatted, static_cast<std::size_t>(kItems));
  }
}

TEST(OrderedFormat, WritesNothingForNoItems) {
  std::ostringstream out;
  {
    OrderedFormat<int> format(out, [](std::size_t, const std::vector<int>&, std::string& text) { text += "x"; }, 3);
    format.finish();
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace zemapcs_report
