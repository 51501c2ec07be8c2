// Items formatted on worker threads, a chunk at a time, reach the output in
// their order and whole, however many workers and whatever the chunk size.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <stdexcept>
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

// Chunks whose items write nothing get no separator: it stands only
// between texts (and before the first, after text written before).
TEST(OrderedFormat, PutsTheSeparatorBetweenChunksWithText) {
  // Chunks of 4: items 8 to 15 and from 24 on write themselves, so chunks
  // 0, 1, 4 and 5 have no text.
  const auto shown = [](int i) { return (i >= 8 && i < 16) || i >= 24; };
  for (const unsigned workers : {0U, 3U}) {
    for (const bool after_text : {false, true}) {
      std::ostringstream out;
      OrderedFormat<int> format(
          out,
          [&](std::size_t, const std::vector<int>& items, std::string& text) {
            for (int i : items) {
              if (shown(i)) text += std::to_string(i) + ".";
            }
          },
          workers, 4, "|", after_text);
      for (int i = 0; i < 40; ++i) format.add(i);
      format.finish();
      EXPECT_TRUE(format.wrote_text());
      const std::string expected = std::string(after_text ? "|" : "") +
                                   "8.9.10.11.|12.13.14.15.|24.25.26.27.|28.29.30.31.|32.33.34.35.|36.37.38.39.";
      EXPECT_EQ(out.str(), expected) << workers << " workers";
    }
  }
}

// An exception of the format comes out of finish(), and nothing of its
// chunk or of a later one is written.
TEST(OrderedFormat, HandsOnAnExceptionOfTheFormat) {
  for (const unsigned workers : {0U, 3U}) {
    std::ostringstream out;
    bool thrown = false;
    try {
      OrderedFormat<int> format(
          out,
          [](std::size_t chunk, const std::vector<int>& items, std::string& text) {
            if (chunk == 2) throw std::runtime_error("cannot format");
            for (int i : items) text += std::to_string(i) + ",";
          },
          workers, 2);
      for (int i = 0; i < 20; ++i) format.add(i);
      format.finish();
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "cannot format";
    }
    EXPECT_TRUE(thrown) << workers << " workers";
    const std::string before = "0,1,2,3,";  // chunks 0 and 1
    EXPECT_EQ(before.compare(0, out.str().size(), out.str()), 0) << out.str();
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
