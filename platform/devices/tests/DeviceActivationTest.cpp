/*
 * Checks that a driver key turns into a device handle only when its Dll value names a library
 * found below the test root, and that handles are given, looked up and taken back. Each test
 * writes the library file and the registry keys first, since activation depends on both.
 */
#include "platform/devices/DeviceActivation.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  // The store is closed on both sides of a test, while root_ still exists, so no open store passes
  // from one test to the next.
  void SetUp() override { zem::os::CloseRegistryStore(); }
  void TearDown() override { zem::os::CloseRegistryStore(); }
  // A null dll makes the key without a Dll value. The helper returns void because ASSERT_EQ needs
  // that, and a failed one leaves only the helper.
  static void DriverKey(Hive hive, const std::string& key, const char* dll) {
    RegKey k;
    ASSERT_EQ(RegKey::Create(hive, key, k), ERROR_SUCCESS);
    if (dll) {
      ASSERT_EQ(k.SetString("Dll", dll), ERROR_SUCCESS);
    }
  }
  zem::test::TempRoot root_;
};

TEST_F(DeviceActivationTest, ActivationNeedsTheKeyAndItsLibraryBelowTheRoot) {
  // The keys say gpio.dll while the file is gpio.so: the lookup has to change the extension.
  root_.WriteFile("Disk/ZEM/Lib/gpio.so", "");
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio", "\\Disk\\ZEM\\Lib\\gpio.dll");
  DriverKey(Hive::CurrentUser, "Drivers\\User\\Gpio", "\\Disk\\ZEM\\Lib\\gpio.dll");
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\NoFile", "\\Disk\\ZEM\\Lib\\absent.dll");
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\NoDll", nullptr);
  // The two parent steps lead from Disk to the root and then above it.
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Outside", "\\Disk\\..\\..\\gpio.dll");
  // A library below the root that is a link to one outside it.
  std::filesystem::create_symlink(zem::test::SourceDir() / "README.md", root_.path() / "Disk/ZEM/Lib/linked.so");
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Linked", "\\Disk\\ZEM\\Lib\\linked.dll");
  // The Drivers\User\Gpio key is refused here because it exists only under CurrentUser; it
  // succeeds below with that hive.
  for (const char* refused : {"Drivers\\BuiltIn\\NoFile", "Drivers\\BuiltIn\\NoDll", "Drivers\\BuiltIn\\Outside",
                              "Drivers\\BuiltIn\\Linked",
                              "Drivers\\BuiltIn\\Missing", "Drivers\\User\\Gpio", ""})
    EXPECT_EQ(ActivateDeviceByKey(Hive::LocalMachine, refused), 0u) << refused;

  const DeviceHandle first = ActivateDeviceByKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio");
  const DeviceHandle second = ActivateDeviceByKey(Hive::CurrentUser, "Drivers\\User\\Gpio");
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(ActiveDeviceKey(first), "Drivers\\BuiltIn\\Gpio");
  EXPECT_EQ(ActiveDeviceKey(second), "Drivers\\User\\Gpio");
  EXPECT_TRUE(DeactivateDevice(first));
  EXPECT_TRUE(DeactivateDevice(second));
}

TEST_F(DeviceActivationTest, DeactivationTakesOnlyAHandleItGaveOnce) {
  root_.WriteFile("Disk/ZEM/Lib/gpio.so", "");
  DriverKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio", "\\Disk\\ZEM\\Lib\\gpio.dll");
  const DeviceHandle first = ActivateDeviceByKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio");
  const DeviceHandle second = ActivateDeviceByKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio");
  EXPECT_FALSE(DeactivateDevice(0));
  // Handles are nonzero, so this sum is larger than either and names no device.
  EXPECT_FALSE(DeactivateDevice(first + second + 100));
  EXPECT_TRUE(DeactivateDevice(first));
  EXPECT_EQ(ActiveDeviceKey(first), "");
  EXPECT_FALSE(DeactivateDevice(first));
  EXPECT_EQ(ActiveDeviceKey(second), "Drivers\\BuiltIn\\Gpio");
  // The freed number is given out again.
  EXPECT_EQ(ActivateDeviceByKey(Hive::LocalMachine, "Drivers\\BuiltIn\\Gpio"), first);
}

}  // namespace
}  // namespace zem::devices
