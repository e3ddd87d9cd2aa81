// Tank records for the tank manager stand-in (FakeTankManager.h) that several tests and
// the inventory benchmark share, and a loader that sets them in list order.
//
//   zem::test::LoadTanks(*fake, zem::test::ExampleTanks());
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "tests/support/fakes/FakeTankManager.h"

namespace zem::test {

// Four tanks in the manager's order 1, 2, 3, 4 (base units: litres, cm, °C, kg/m³):
//   1 "UNLEADED" product 1: every value present, nothing in progress;
//   2 "DIESEL"   product 12: delivery and timed leak test running (0x4 | 0x20), density an
//                API gravity of 30, a negative water level;
//   3 "SUPER"    product 40 (past the product code range): status bit 0x2000, no water level;
//   4 "KEROSENE" product 2: probe out (0x1) while the values are still published.
inline std::vector<FakeTank> ExampleTanks() {
  std::vector<FakeTank> tanks(4);
  FakeTank& a = tanks[0];
  a.id = 1;
  a.name = "UNLEADED";
  a.productId = 1;
  a.grossProductVolume = 12000.5;
  a.netProductVolume = 11950.25;
  a.ullage = 8000.0;
  a.productLevel = 152.4;
  a.waterLevel = 2.54;
  a.averageTemperature = 15.5;
  a.waterVolume = 30.0;
  a.productDensity = 745.0;
  a.safeVolume = 19000.0;
  a.maxVolume = 20000.0;

  FakeTank& b = tanks[1];
  b.id = 2;
  b.name = "DIESEL";
  b.productId = 12;
  b.dataStatus = 0x4 | 0x20;
  b.grossProductVolume = 5000.0;
  b.netProductVolume = 4990.0;
  b.ullage = 15000.0;
  b.productLevel = 80.25;
  b.waterLevel = -0.5;
  b.averageTemperature = 12.0;
  b.waterVolume = 0.0;
  b.productDensity = 30.0;
  b.safeVolume = 19000.0;
  b.maxVolume = 20000.0;

  FakeTank& c = tanks[2];
  c.id = 3;
  c.name = "SUPER";
  c.productId = 40;
  c.dataStatus = 0x2000;
  c.grossProductVolume = 250.0;
  c.netProductVolume = 249.0;
  c.ullage = 9750.0;
  c.productLevel = 10.0;
  c.averageTemperature = -2.25;
  c.waterVolume = 0.0;
  c.productDensity = 720.5;
  c.safeVolume = 9500.0;
  c.maxVolume = 10000.0;

  FakeTank& d = tanks[3];
  d.id = 4;
  d.name = "KEROSENE";
  d.productId = 2;
  d.dataStatus = 0x1;
  d.probeOutHidesLevels = false;
  d.grossProductVolume = 3000.0;
  d.netProductVolume = 2995.0;
  d.ullage = 7000.0;
  d.productLevel = 60.0;
  d.waterLevel = 0.0;
  d.averageTemperature = 14.0;
  d.waterVolume = 0.0;
  d.productDensity = 800.0;
  d.safeVolume = 9500.0;
  d.maxVolume = 10000.0;
  return tanks;
}

// Sixteen tanks with ids 1 to 16 in that order, products 1 to 4 in turn, every value present
// and distinct, nothing in progress; one-word names "PRODUCT-01" to "PRODUCT-16".
inline std::vector<FakeTank> SixteenTanks() {
  std::vector<FakeTank> tanks;
  for (int i = 1; i <= 16; ++i) {
    FakeTank t;
    t.id = i;
    char name[16];
    std::snprintf(name, sizeof name, "PRODUCT-%02d", i);
    t.name = name;
    t.productId = static_cast<std::uint32_t>((i - 1) % 4 + 1);
    t.grossProductVolume = 1000.0 * i + 0.5;
    t.netProductVolume = 1000.0 * i - 4.25;
    t.ullage = 30000.0 - 1000.0 * i;
    t.productLevel = 10.0 * i + 0.25;
    t.waterLevel = 0.1 * i;
    t.averageTemperature = 10.0 + 0.5 * i;
    t.waterVolume = 2.0 * i;
    t.productDensity = 720.0 + 5.0 * i;
    t.safeVolume = 28500.0;
    t.maxVolume = 30000.0;
    tanks.push_back(t);
  }
  return tanks;
}

// Sets the tanks; new ones join the manager's list at its end, in this order.
inline void LoadTanks(IFakeTankManagerControl& fake, const std::vector<FakeTank>& tanks) {
  for (const FakeTank& t : tanks) fake.SetTank(t);
}

}  // namespace zem::test
