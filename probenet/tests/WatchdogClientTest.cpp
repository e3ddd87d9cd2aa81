// A line's watchdog client against the watchdog stand-in, and without any watchdog.
#include <gtest/gtest.h>

#include "probenet/PNetWatchdog.h"
#include "probenet/tests/PtyFixture.h"

namespace zem::pnet::test {
namespace {

using WatchdogClientTest = DatabaseFixture;

TEST_F(WatchdogClientTest, RegistersPingsAndSuspendsWithTheLinesCookie) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"}));
  zem::WatchdogClient client;
  ASSERT_EQ(client.Attach(LineWatchdogCookie(2)), S_OK);
  EXPECT_EQ(client.Cookie(), 0x504E4532u);
  EXPECT_EQ(client.Resume(30000), S_OK);
  EXPECT_EQ(client.Ping(), S_OK);
  client.Detach();
  EXPECT_FALSE(client.Attached());
  client.Detach();  // once detached, nothing more is sent
  EXPECT_TRUE(Logged("watchdog Resume 504e4532 30000"));
  EXPECT_TRUE(Logged("watchdog Ping 504e4532"));
  EXPECT_TRUE(Logged("watchdog Suspend 504e4532"));
  EXPECT_EQ(log_->Count("watchdog Suspend 504e4532"), 1);
}

TEST_F(WatchdogClientTest, WithoutAWatchdogEveryCallAnswersNoInterface) {
  zem::WatchdogClient client;
  const HRESULT hr = client.Attach(LineWatchdogCookie(0));
  ASSERT_TRUE(FAILED(hr));
  char text[80];
  std::snprintf(text, sizeof text, "can not get IWatchdog interface, error: %x", static_cast<unsigned>(hr));
  EXPECT_TRUE(Logged(text));
  EXPECT_EQ(client.Resume(1000), E_NOINTERFACE);
  EXPECT_EQ(client.Ping(), E_NOINTERFACE);
  EXPECT_EQ(client.Suspend(), E_NOINTERFACE);

  // A factory that succeeds without an object counts as no interface too.
  zem::WatchdogClient empty([](zem::com::ComPtr<IWatchdog>*) { return S_OK; });
  EXPECT_EQ(empty.Attach(1), E_NOINTERFACE);
  EXPECT_FALSE(empty.Attached());
}

}  // namespace
}  // namespace zem::pnet::test
