// Packing a 100-ns count into FILETIME's two halves and back.
#include "ZEMACommon/os/FileTime.h"

#include <gtest/gtest.h>

namespace zema {
namespace {

struct HalvesCase {
  std::uint64_t units;
  DWORD low;
  DWORD high;
};

class FileTimeTest : public ::testing::TestWithParam<HalvesCase> {};

TEST_P(FileTimeTest, PacksTheLowHalfFirstAndUnpacksBack) {
  const HalvesCase& c = GetParam();
  const FILETIME packed = packFileTime(c.units);
  EXPECT_EQ(packed.dwLowDateTime, c.low);
  EXPECT_EQ(packed.dwHighDateTime, c.high);
  EXPECT_EQ(unpackFileTime(FILETIME{c.low, c.high}), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FileTimeTest,
    ::testing::Values(HalvesCase{0, 0, 0}, HalvesCase{0xFFFFFFFFu, 0xFFFFFFFFu, 0},
                      HalvesCase{0x100000000u, 0, 1},
                      HalvesCase{0x0123456789ABCDEFu, 0x89ABCDEFu, 0x01234567u},
                      HalvesCase{~std::uint64_t{0}, 0xFFFFFFFFu, 0xFFFFFFFFu}));

}  // namespace
}  // namespace zema
