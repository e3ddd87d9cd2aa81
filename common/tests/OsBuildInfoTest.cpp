/*
 * Checks that the build information joins the running kernel's version numbers with the texts of a
 * registry key. Each test works on a store under its own temporary root, and closes the store
 * around it so that no values carry over.
 */
#include "common/OsBuildInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::os::Hive;
using zem::os::RegKey;

// The root exists before the constructor body closes any open store, so the key is created under
// the new root. The destructor closes the store again before the root goes. Codepage is left out
// for each test to choose.
struct BuildKeyRoot {
  zem::test::TempRoot root;
  RegKey key;
  BuildKeyRoot() {
    zem::os::CloseRegistryStore();
    RegKey::Create(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Build", key);
    key.SetString("Version", "5.0.1400");
    key.SetString("Name", "console");
    key.SetString("Description", "build of the console");
  }
  ~BuildKeyRoot() { zem::os::CloseRegistryStore(); }
};

TEST(OsBuildInfo, FillsTheVersionAndTheBuildKey) {
  BuildKeyRoot setup;
  setup.key.SetDword("Codepage", 1252);
  zem::OsBuildInfo info;
  ASSERT_EQ(zem::GetOsBuildInfo(&info), S_OK);
  EXPECT_EQ(info.size, zem::kOsBuildInfoSize);
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  // Cuts the release at its second dot: "6.1.0-13" gives "6.1".
  EXPECT_EQ(std::to_string(info.majorVersion) + "." + std::to_string(info.minorVersion),
            std::string(system.release).substr(0, std::string(system.release).find('.', std::string(system.release).find('.') + 1)));
  EXPECT_EQ(info.version, "5.0.1400");
  EXPECT_EQ(info.name, "console");
  EXPECT_EQ(info.description, "build of the console");
  // A number becomes four hex digits: 1252 = 4*256 + 14*16 + 4, so "04e4".
  EXPECT_EQ(info.codepage, "04e4");

  setup.key.SetString("Codepage", "1252");
  ASSERT_EQ(zem::GetOsBuildInfo(&info), S_OK);
  EXPECT_EQ(info.codepage, "1252");  // text is copied unchanged
}

TEST(OsBuildInfo, FailsOnAMissingKeyValueOrWrongType) {
  EXPECT_EQ(zem::GetOsBuildInfo(nullptr), E_POINTER);
  {
    zem::test::TempRoot root;
    zem::os::CloseRegistryStore();
    zem::OsBuildInfo info;
    EXPECT_EQ(zem::GetOsBuildInfo(&info), E_FAIL);  // no key
    zem::os::CloseRegistryStore();
  }
  {
    BuildKeyRoot setup;  // no Codepage
    zem::OsBuildInfo info;
    EXPECT_EQ(zem::GetOsBuildInfo(&info), E_FAIL);
    const std::uint8_t bytes[] = {1, 2, 3};
    setup.key.SetValue("Codepage", REG_BINARY, bytes);
    EXPECT_EQ(zem::GetOsBuildInfo(&info), E_FAIL);
    // Codepage is made valid first, so only the long Name can cause the failure.
    setup.key.SetString("Codepage", "1252");
    setup.key.SetString("Name", std::string(300, 'n'));  // above 256 bytes
    EXPECT_EQ(zem::GetOsBuildInfo(&info), E_FAIL);
  }
}

}  // namespace
