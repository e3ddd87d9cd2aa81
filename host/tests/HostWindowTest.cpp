/*
 * Drives the host's window message and device change handlers by direct calls, each on a
 * HostContext the test owns. The shutdown test reads the outcome from the host's state and its
 * state event. The device test reads it from a storage double that the host owns and that keeps a
 * line of text for each notice passed on.
 */
#include <gtest/gtest.h>

#include "host/HostWindow.h"
#include "tests/support/TempRoot.h"
#include "platform/os/Registry.h"

namespace zem::host {
namespace {

class RecordingStorage final : public LogStorage {
 public:
  void Start() override {}
  std::int32_t State() const override { return 0; }
  int CheckSpace() override { return 1; }
  void EndStorageRemovedAlarm() override {}
  void OnDeviceChange(std::uint32_t event, const char* name) override {
    seen.push_back(std::to_string(event) + " " + name);
  }
  std::vector<std::string> seen;
};

TEST(HostWindow, DownMessageRequestsShutdownOnceTheThreadRuns) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  const HostMessages messages = HostMessages::Register();
  ASSERT_NE(messages.down, 0u);
  EXPECT_NE(messages.down, messages.power);
  EXPECT_NE(messages.systemInfo, 0u);

  struct Case {
    std::int32_t before, after;
    bool woken;
  } cases[] = {{kStateExit, kStateExit, false},
               {kStateLoad, kStateShutdown, true},
               {kStateRunning, kStateShutdown, true},
               {kStateSuspended, kStateShutdown, true},
               {kStateStorageLost, kStateShutdown, true}};
  for (const Case& c : cases) {
    // A new host for each case keeps a state event set by one case from showing up in the next.
    HostContext host;
    host.SetState(c.before);
    HostWindowProc(host, messages, zem::os::WindowMessage{messages.down, 0, 0, 0});
    EXPECT_EQ(host.State(), c.after) << c.before;
    // A host in kStateExit must keep that state and leave the event unset; in the other four
    // states the message both changes the state and wakes the waiter.
    EXPECT_EQ(host.StateEvent().IsSet(), c.woken) << c.before;
  }
  // Other messages leave the state alone.
  HostContext host;
  host.SetState(kStateRunning);
  HostWindowProc(host, messages, zem::os::WindowMessage{messages.systemInfo, 0, 0, 0});
  HostWindowProc(host, messages, zem::os::WindowMessage{0x0219, 0, 0, 0});
  EXPECT_EQ(host.State(), kStateRunning);
  EXPECT_FALSE(host.StateEvent().IsSet());
  zem::os::CloseRegistryStore();
}

TEST(HostWindow, OnlyPortDevicesReachTheStorageSupervision) {
  HostContext host;
  auto storage = std::make_unique<RecordingStorage>();
  // SetStorage takes ownership, so this raw pointer is taken before the move and is valid only as
  // long as the host keeps the storage.
  RecordingStorage* seen = storage.get();
  host.SetStorage(std::move(storage));
  EXPECT_TRUE(HostDeviceChange(host, DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, "DSK1:", 0));
  EXPECT_TRUE(HostDeviceChange(host, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, "DSK1:", 0));
  EXPECT_FALSE(HostDeviceChange(host, DBT_DEVICEARRIVAL, 2, "vol", 0));
  EXPECT_FALSE(HostDeviceChange(host, 0x8001, DBT_DEVTYP_PORT, "DSK1:", 0));
  // The event is recorded in decimal: 0x8000 gives 32768 and 0x8004 gives 32772. Exactly two
  // entries show that the two refused calls never reached the storage.
  EXPECT_EQ(seen->seen, (std::vector<std::string>{"32768 DSK1:", "32772 DSK1:"}));
}

}  // namespace
}  // namespace zem::host
