/*
 * Checks that a root made directly, without module registration, can create a tank.
 */
#include <gtest/gtest.h>

#include "leakstat/Algorithm.h"

namespace zem::leakstat {
namespace {

TEST(LeakStatRoot, Builds) {
  auto root = com::MakeObject<CAlgorithm>();
  EXPECT_EQ(root->CreateTank(1), S_OK);
}

}  // namespace
}  // namespace zem::leakstat
