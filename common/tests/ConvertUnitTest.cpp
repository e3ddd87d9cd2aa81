#include "common/ConvertUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using zem::ConvertUnit;

struct Unit {
  std::uint32_t code;
  double size;  // in the family's base unit (cm, l, kg, s), from the unit definitions
};

// Every pair of every family against factors derived from the unit definitions (the
// published imperial-to-US gallon factor has ten decimals, hence 1e-10).
TEST(ConvertUnit, EveryPairOfEveryFamily) {
  const std::vector<std::vector<Unit>> families = {
      {{0x21, 1.0}, {0x22, 0.1}, {0x23, 100.0}, {0x24, 2.54}},
      {{0x31, 1.0}, {0x32, 0.001}, {0x33, 1000.0}, {0x34, 3.785411784}, {0x35, 4.54609}},
      {{0x41, 1.0}, {0x42, 0.45359237}},
      {{0x51, 1.0}, {0x52, 60.0}, {0x53, 3600.0}, {0x54, 86400.0}},
  };
  for (const auto& family : families)
    for (const Unit& from : family)
      for (const Unit& to : family) {
        const double got = ConvertUnit(7.5, from.code, to.code);
        EXPECT_NEAR(got / (7.5 * from.size / to.size), 1.0, 1e-10) << std::hex << from.code << "->" << to.code;
      }
}

TEST(ConvertUnit, PublishedExamples) {
  EXPECT_DOUBLE_EQ(ConvertUnit(20.0, 0x11, 0x12), 68.0);
  EXPECT_NEAR(ConvertUnit(300.0, 0x13, 0x12), 80.33, 1e-9);
  EXPECT_DOUBLE_EQ(ConvertUnit(1.0, 0x34, 0x31), 3.785411784);
  EXPECT_DOUBLE_EQ(ConvertUnit(1.0, 0x34, 0x35), 0.832674184628989);
  EXPECT_DOUBLE_EQ(ConvertUnit(1.0, 0x35, 0x34), 1.2009499255);
  EXPECT_DOUBLE_EQ(ConvertUnit(1.0, 0x31, 0x34), 0.264172052358148);
  EXPECT_EQ(ConvertUnit(5.0, 0x21, 0x31), 5.0);  // different families: unchanged
  EXPECT_TRUE(std::isnan(ConvertUnit(1.0, 0x61, 0x62)));
}

TEST(ConvertUnit, Temperatures) {
  struct Case {
    double value;
    std::uint32_t from, to;
    double want;
  } cases[] = {
      {100.0, 0x11, 0x12, 212.0},   {-40.0, 0x11, 0x12, -40.0},  {212.0, 0x12, 0x11, 100.0},
      {59.0, 0x12, 0x11, 15.0},     {0.0, 0x11, 0x13, 273.15},   {273.15, 0x13, 0x11, 0.0},
      {32.0, 0x12, 0x13, 273.15},   {373.15, 0x13, 0x12, 212.0}, {12.5, 0x13, 0x13, 12.5},
      // Leaving the family: unchanged, less 273.15 from kelvin.
      {300.0, 0x13, 0x31, 26.85},   {300.0, 0x11, 0x21, 300.0},  {300.0, 0x12, 0x54, 300.0},
      // Into the temperature family from another: unchanged.
      {300.0, 0x31, 0x13, 300.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ConvertUnit(c.value, c.from, c.to), c.want, 1e-9) << c.value << " " << std::hex << c.from << "->" << c.to;
}

TEST(ConvertUnit, UnknownCodesAndNaN) {
  const double nan = std::nan("");
  EXPECT_TRUE(std::isnan(ConvertUnit(nan, 0x11, 0x12)));
  EXPECT_TRUE(std::isnan(ConvertUnit(nan, 0x21, 0x22)));
  // Unknown unit within a known family.
  for (auto [from, to] : {std::pair{0x25u, 0x21u}, {0x21u, 0x20u}, {0x36u, 0x31u}, {0x41u, 0x43u},
                          {0x55u, 0x51u}, {0x14u, 0x11u}, {0x11u, 0x1Fu}})
    EXPECT_TRUE(std::isnan(ConvertUnit(1.0, from, to))) << std::hex << from << "->" << to;
  // Unknown family, and the same code is always the value itself.
  EXPECT_TRUE(std::isnan(ConvertUnit(1.0, 0x71, 0x72)));
  EXPECT_EQ(ConvertUnit(3.0, 0x99, 0x99), 3.0);
  EXPECT_EQ(ConvertUnit(3.0, 0x71, 0x31), 3.0);  // different families
}

}  // namespace
