// The tanks and site row that the TLS-250 command tests and their reply files in replies/
// (t250-*) are made from.
#pragma once

#include <vector>

#include "tests/support/fakes/FakeTankManager.h"

namespace zem::protocols::test {

// 1 UNLEADED product 3, delivery running (0x4), the values of the 101 example; serialize 7.
// 2 DIESEL product 12, timed test running (0x20), below freezing, no water level.
// 12 FAR TANK: numbered past the computer records. Tanks 1 and 2 form manifold group 1.
inline std::vector<zem::test::FakeTank> Tanks250() {
  std::vector<zem::test::FakeTank> tanks(3);
  zem::test::FakeTank& a = tanks[0];
  a.id = 1;
  a.name = "UNLEADED";
  a.productId = 3;
  a.dataStatus = 0x4;
  a.productLevel = 158.3;
  a.grossProductVolume = 10000.0;
  a.averageTemperature = 15.0;
  a.ullage = 2000.0;
  a.waterLevel = 1.2;
  a.groupId = 1;
  a.serialize = 7;
  zem::test::FakeTank& b = tanks[1];
  b.id = 2;
  b.name = "DIESEL";
  b.productId = 12;
  b.dataStatus = 0x20;
  b.productLevel = 80.0;
  b.grossProductVolume = 5000.0;
  b.averageTemperature = -20.0;
  b.ullage = 15000.0;
  b.groupId = 1;
  zem::test::FakeTank& c = tanks[2];
  c.id = 12;
  c.name = "FAR TANK";
  c.productId = 1;
  c.productLevel = 20.0;
  c.grossProductVolume = 400.0;
  c.averageTemperature = 10.0;
  c.ullage = 9600.0;
  c.waterLevel = 0.0;
  return tanks;
}

// The site of the display headers.
inline constexpr const char* kSite250Rows =
    "DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_city, sit_state, sit_zip, "
    "sit_phone) VALUES ('S-250', 'HILL STREET', '4 Hill Street', 'Ridgeway', 'OR', '97000', '555-0250')";

}  // namespace zem::protocols::test
