/*
 * Checks the conversion between 64-bit file times and VT_DATE variants in both directions,
 * including that a failed call returns 0 and leaves its output unchanged.
 */
#include "common/VariantDate.h"

#include <gtest/gtest.h>

namespace {

using zem::com::Variant;

TEST(VariantDate, RoundTripAndTypeCheck) {
  std::uint64_t ft = 0;
  zem::time::CalendarTime c{2024, 2, 29, 13, 45, 27, 640};
  ASSERT_TRUE(zem::time::CalendarToFileTime(c, &ft));
  Variant v;
  EXPECT_EQ(FileTimeToVariantDate(ft, &v), 1);
  EXPECT_EQ(v.vt(), VT_DATE);
  std::uint64_t back = 0;
  EXPECT_EQ(VariantDateToFileTime(v, &back), 1);
  // The 640 ms are lost on the way: 640 * 10000 units of 100 ns are 6400000.
  EXPECT_EQ(back, ft - 640 * 10000ULL);  // whole seconds

  // Failures leave the outputs alone.
  Variant text("2024-02-29 13:45:27");
  back = 5;
  EXPECT_EQ(VariantDateToFileTime(text, &back), 0);
  EXPECT_EQ(VariantDateToFileTime(Variant(45000.5), &back), 0);  // VT_R8, not a date
  EXPECT_EQ(back, 5u);
  Variant keep(7);
  // The top bit is set, one more than a signed 64-bit value can hold.
  EXPECT_EQ(FileTimeToVariantDate(0x8000000000000000ULL, &keep), 0);
  EXPECT_EQ(keep.vt(), VT_I4);
  EXPECT_EQ(keep.i4(), 7);
}

}  // namespace
