// A module's queue settings: the value when it is there as a DWORD, else the fallback.
#include "common/QueueSettings.h"

#include <gtest/gtest.h>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "tests/support/TempRoot.h"

namespace zem {
namespace {

constexpr const char* kKey = "Software\\Test\\QueueModule";

TEST(QueueSettings, TheValueWhenItIsADwordElseTheFallback) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  EXPECT_EQ(QueueWaitSetting(kKey, 2000), 2000u) << "no key";
  EXPECT_EQ(QueueLimitSetting(kKey, 1024), 1024u);
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kKey, key), ERROR_SUCCESS);
  EXPECT_EQ(QueueWaitSetting(kKey, 2000), 2000u) << "no value";
  const struct {
    DWORD value;
    DWORD wait;
    std::size_t limit;
  } cases[] = {
      {0, 0, 1024},  // no wait at all; a limit of 0 is no limit to take
      {1, 1, 1},
      {60000, 60000, 60000},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key.SetDword("QueueWaitMs", c.value), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("QueueLimit", c.value), ERROR_SUCCESS);
    EXPECT_EQ(QueueWaitSetting(kKey, 2000), c.wait) << c.value;
    EXPECT_EQ(QueueLimitSetting(kKey, 1024), c.limit) << c.value;
  }
  ASSERT_EQ(key.SetString("QueueWaitMs", "500"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("QueueLimit", "500"), ERROR_SUCCESS);
  EXPECT_EQ(QueueWaitSetting(kKey, 2000), 2000u) << "a text is no setting";
  EXPECT_EQ(QueueLimitSetting(kKey, 1024), 1024u);
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem
