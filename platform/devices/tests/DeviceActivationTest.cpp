#include "platform/devices/DeviceActivation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/TempRoot.h"

namespace zem::devices {
namespace {

using zem::os::Hive;
using zem::os::RegKey;

class DeviceActivationTest : public ::testing::Test {
 protected:
  void SetUp() override { zem::os::CloseRegistryStore(); }
  void TearDown() override { zem::os::CloseRegistryStore(); }
  void DriverKey(const std::string& key, const char* dll) {
    RegKey k;
    ASSERT_EQ(RegKey::Create(Hive::LocalMachine, key, k), ERROR_SUCCESS);
    if (dll) {
      ASSERT_EQ(k.SetString("Dll", dll), ERROR_SUCCESS);
    }
  }
  static std::string Recorded(DeviceHandle handle, const char* value) {
    RegKey k;
    std::string out;
    if (RegKey::Open(Hive::LocalMachine, std::string(kActiveDevicesKey) + "\\" + std::to_string(handle), k) !=
        ERROR_SUCCESS)
      return "<none>";
    k.GetString(value, out);
    return out;
  }
  zem::test::TempRoot root_;
};

TEST_F(DeviceActivationTest, ActivationNeedsTheKeyAndItsLibraryBelowTheRoot) {
  root_.WriteFile("Disk/ZEM/Lib/gpio.so", "");
  DriverKey("Drivers\\BuiltIn\\Gpio", "\\Disk\\ZEM\\Lib\\gpio.dll");
  DriverKey("Drivers\\BuiltIn\\NoFile", "\\Disk\\ZEM\\Lib\\absent.dll");
  DriverKey("Drivers\\BuiltIn\\NoDll", nullptr);
  DriverKey("Drivers\\BuiltIn\\Outside", "\\Disk\\..\\..\\gpio.dll");
  for (const char* refused : {"Drivers\\BuiltIn\\NoFile", "Drivers\\BuiltIn\\NoDll", "Drivers\\BuiltIn\\Outside",
                              "Drivers\\BuiltIn\\Missing", ""})
    EXPECT_EQ(ActivateDeviceByKey(refused), 0u) << refused;

  const DeviceHandle first = ActivateDeviceByKey("Drivers\\BuiltIn\\Gpio");
  const DeviceHandle second = ActivateDeviceByKey("Drivers\\BuiltIn\\Gpio");
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(Recorded(first, "Key"), "Drivers\\BuiltIn\\Gpio");
  EXPECT_EQ(Recorded(first, "Dll"), "\\Disk\\ZEM\\Lib\\gpio.dll");
}

TEST_F(DeviceActivationTest, DeactivationTakesOnlyAHandleItGaveOnce) {
  root_.WriteFile("Disk/ZEM/Lib/gpio.so", "");
  DriverKey("Drivers\\BuiltIn\\Gpio", "\\Disk\\ZEM\\Lib\\gpio.dll");
  const DeviceHandle first = ActivateDeviceByKey("Drivers\\BuiltIn\\Gpio");
  const DeviceHandle second = ActivateDeviceByKey("Drivers\\BuiltIn\\Gpio");
  EXPECT_FALSE(DeactivateDevice(0));
  EXPECT_FALSE(DeactivateDevice(77));
  EXPECT_TRUE(DeactivateDevice(first));
  EXPECT_EQ(Recorded(first, "Key"), "<none>");
  EXPECT_FALSE(DeactivateDevice(first));
  EXPECT_EQ(Recorded(second, "Key"), "Drivers\\BuiltIn\\Gpio");
  // The freed number is given out again.
  EXPECT_EQ(ActivateDeviceByKey("Drivers\\BuiltIn\\Gpio"), first);
}

}  // namespace
}  // namespace zem::devices
