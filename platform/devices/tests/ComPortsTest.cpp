/*
 * Checks how COM names become device paths through the registry, and how the RAS line control can
 * be swapped for a test's own. The first test fills the COM ports key and then maps a table of
 * names; the second replaces shared state and puts it back.
 */
#include "platform/devices/ComPorts.h"

#include <gtest/gtest.h>

#include "platform/devices/RasLines.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/TempRoot.h"

namespace zem::devices {
namespace {

TEST(ComPorts, NamesMapToTheSettingOrTheNumberedDevice) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kComPortsKey, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("COM3:", "/dev/pts/42"), ERROR_SUCCESS);
  // An empty setting counts as none, so COM5: falls back to its number less one, /dev/ttyS4.
  ASSERT_EQ(key.SetString("COM5:", ""), ERROR_SUCCESS);
  // With this value present, the ETH1 row shows that the form of the name decides, not whether a
  // setting exists.
  ASSERT_EQ(key.SetString("ETH1", "/dev/pts/7"), ERROR_SUCCESS);
  const struct {
    const char* name;
    const char* device;  // nullptr: no serial port
  } cases[] = {
      {"COM1:", "/dev/ttyS0"},   {"COM12:", "/dev/ttyS11"}, {"com2:", "/dev/ttyS1"}, {"COM255:", "/dev/ttyS254"},
      {"COM3:", "/dev/pts/42"},  {"COM5:", "/dev/ttyS4"},   {"COM0:", nullptr},      {"COM256:", nullptr},
      {"COM01:", nullptr},       {"COM3", nullptr},         {"COMX:", nullptr},      {"ETH1", nullptr},
      {"../COM3:", nullptr},     {"", nullptr},             {"COM1234:", nullptr},
  };
  for (const auto& c : cases) {
    const auto mapped = MapComName(c.name);
    if (c.device) {
      EXPECT_EQ(mapped, std::string(c.device)) << c.name;
    } else {
      EXPECT_FALSE(mapped) << c.name;
    }
  }
  zem::os::CloseRegistryStore();
}

TEST(RasLines, ThePlatformHasNoLineAndATestBackEndReplacesIt) {
  // Starts with one element, so an empty result shows that GetLines clears the vector.
  std::vector<RasLine> lines(1);
  EXPECT_EQ(CurrentRasLineControl().GetLines(lines), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(lines.empty());
  struct OneLine : RasLineControl {
    DWORD GetLines(std::vector<RasLine>& out) override {
      out.assign(1, RasLine{"COM2:", true, {}});
      return ERROR_SUCCESS;
    }
    DWORD DisableLine(const RasLine&) override { return 5; }
    DWORD EnableLine(const RasLine&) override { return ERROR_SUCCESS; }
  } back;
  SetRasLineControl(&back);
  EXPECT_EQ(CurrentRasLineControl().GetLines(lines), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(CurrentRasLineControl().DisableLine(lines[0]), 5u);
  // Null brings the platform's control back; the test's own is a local, so its pointer must not
  // stay set after the test.
  SetRasLineControl(nullptr);
  EXPECT_EQ(CurrentRasLineControl().DisableLine(lines[0]), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
}  // namespace zem::devices
