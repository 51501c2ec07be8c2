// Packing a 100-ns count into FILETIME's two halves and back.
#include "ZEMACommon/os/FileTime.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zema {
namespace {

// The name goes into test listings through operator<< and becomes the test's suffix, so it has to
// be unique and built from letters, digits and underscores.
struct HalvesCase {
  const char* name;
  std::uint64_t units;
  DWORD low;
  DWORD high;
};

std::ostream& operator<<(std::ostream& out, const HalvesCase& c) { return out << c.name; }

class FileTimeTest : public ::testing::TestWithParam<HalvesCase> {};

TEST_P(FileTimeTest, PacksTheLowHalfFirstAndUnpacksBack) {
  const HalvesCase& c = GetParam();
  const FILETIME packed = packFileTime(c.units);
  EXPECT_EQ(packed.dwLowDateTime, c.low);
  EXPECT_EQ(packed.dwHighDateTime, c.high);
  // Unpacks the expected halves rather than packed, so that two functions that both swap the
  // halves can't cancel each other out.
  EXPECT_EQ(unpackFileTime(FILETIME{c.low, c.high}), c.units);
}

// The rows sit around the 32-bit boundary: 0xFFFFFFFF still fits in low, while 0x100000000 leaves
// low at 0 and carries 1 into high.
INSTANTIATE_TEST_SUITE_P(
    Counts, FileTimeTest,
    ::testing::Values(HalvesCase{"zero", 0, 0, 0},
                      HalvesCase{"low_half_full", 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
                      HalvesCase{"high_half_one", 0x100000000u, 0, 1},
                      HalvesCase{"both_halves", 0x0123456789ABCDEFu, 0x89ABCDEFu, 0x01234567u},
                      HalvesCase{"all_bits", ~std::uint64_t{0}, 0xFFFFFFFFu, 0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<HalvesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zema
