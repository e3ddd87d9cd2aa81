// The fourteen-word message as the manager's handlers build it from the peers.
#include <cmath>

#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

using MessageTest = PumpLineTest;

TEST_F(MessageTest, LimMessageReadsOnlyTheRegistersTheStatusNames) {
  // Both registers are non-zero and differ, so a register left unread (0) or swapped with the
  // other shows up.
  SetLim(kLimA, 0x808, 0x44);
  struct Case {
    // Bit 0 of the status asks for the state register and 0x20000000 for the error register.
    // 0x80000000 suppresses the read: 0x80000001 expects 0 for the state although bit 0 is set.
    std::uint32_t status, state, error;
  } cases[] = {
      {0x1, 0x808, 0}, {0x20000000, 0, 0x44}, {0x20000001, 0x808, 0x44}, {0x80000001, 0, 0}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    const VornMessage m = LimMessage(kLimA, c.status);
    EXPECT_EQ(m.MessageType(), 1u);
    EXPECT_EQ(m.Id(), static_cast<std::uint32_t>(kLimA));
    EXPECT_EQ(m.Status(), c.status);
    EXPECT_EQ(m.StateRegister(), c.state) << std::hex << c.status;
    EXPECT_EQ(m.ErrorRegister(), c.error) << std::hex << c.status;
  }
  // A unit the host does not know: the message still goes out, without registers.
  const VornMessage unknown = LimMessage(kLimB, 0x20000001);
  EXPECT_EQ(unknown.Id(), static_cast<std::uint32_t>(kLimB));
  EXPECT_EQ(unknown.StateRegister(), 0u);
  // With a null host pointer, status 1 still asks for the state register, yet the result must be
  // 0.
  EXPECT_EQ(ReadLimMessage(nullptr, kLimA, 1).StateRegister(), 0u);
}

TEST_F(MessageTest, TankMessageReadsTheDataTheStatusNamesAndNaNOtherwise) {
  zem::test::FakeTank t = TankRecord(4, 120.5, 3.25, 0x4000);
  t.grossTankVolume = 8000;
  t.waterVolume = 40;
  SetTank(t);
  VornMessage both = TankMessage(4, 0x3);
  EXPECT_EQ(both.MessageType(), 2u);
  EXPECT_EQ(both.Id(), 4u);
  EXPECT_EQ(both.DataStatus(), 0x4000u);
  // 120.5 and 3.25 are exact in binary, so comparing doubles for equality holds here.
  EXPECT_EQ(both.ProductLevel(), 120.5);
  EXPECT_EQ(both.GrossTankVolume(), 8000);
  EXPECT_EQ(both.WaterLevel(), 3.25);
  EXPECT_EQ(both.WaterVolume(), 40);
  // Status 0x1 names the product only. The water level must be NaN, because 0 would pass for a
  // real reading.
  VornMessage product = TankMessage(4, 0x1);
  EXPECT_EQ(product.ProductLevel(), 120.5);
  EXPECT_TRUE(std::isnan(product.WaterLevel()));
  VornMessage none = TankMessage(9, 0x3);  // no such tank
  EXPECT_EQ(none.Id(), 9u);
  EXPECT_EQ(none.DataStatus(), 0u);
  EXPECT_TRUE(std::isnan(none.ProductLevel()));
  EXPECT_TRUE(std::isnan(none.GrossTankVolume()));
}

}  // namespace
}  // namespace zem::vorn::test
