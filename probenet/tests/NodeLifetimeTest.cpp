// The counts of the probe network host's nodes and connectors: a Release past zero
// aborts naming the class; a node is destroyed once, its last-release step run once,
// also when the last references go on several threads at once; a connector goes once,
// after the walks and stores of the thread that walks it, whichever thread detaches its
// last device.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "common/PNetDataStatus.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeDevice.h"
#include "probenet/tests/ProbeUnitTestSupport.h"

namespace zem::pnet::test {
namespace {

// Counts its last-release steps and destructions; the step takes and drops a reference
// to the node, as a state save that hands the node to a helper may.
class CountedNode final : public CPNetNode {
 public:
  CountedNode(std::atomic<int>& lastReleases, std::atomic<int>& destroyed)
      : lastReleases_(lastReleases), destroyed_(destroyed) {}
  ~CountedNode() override { ++destroyed_; }

 protected:
  void OnLastRelease() override {
    ++lastReleases_;
    AddRef();
    Release();
  }

 private:
  std::atomic<int>& lastReleases_;
  std::atomic<int>& destroyed_;
};

// A device that hands its readings to a callback (by default: nothing).
class ScriptedDevice final : public CPNetDevice {
 public:
  void ProcessReading(std::uint32_t status) override {
    if (onReading) onReading(this, status);
  }
  std::function<void(ScriptedDevice*, std::uint32_t)> onReading;

 protected:
  CPNetDevice* Clone() const override { return nullptr; }
};

// A connector that counts its destructions, and an owner that counts what it is told,
// both from any thread.
class DestroyCountingConnector final : public CConnector {
 public:
  explicit DestroyCountingConnector(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~DestroyCountingConnector() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

struct CountingOwner final : IConnectorOwner {
  void ConnectorEmptying(CConnector*) override { ++emptying; }
  void ConnectorEmptied(CConnector*) override { ++emptied; }
  std::atomic<int> emptying{0}, emptied{0};
};

TEST(NodeLifetimeDeathTest, AReleasePastZeroOfANodeOrAConnectorAbortsNamingItsClass) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests of the program leave threads
  struct Case {
    const char* what;
    std::function<CPNetNode*()> make;  // a live node with no reference counted
    const char* message;
  };
  const Case cases[] = {
      {"device", [] { return new CProbeDevice(1); },
       "Release past zero on an object of class zem::pnet::CProbeDevice "},
      {"connector", [] { return new CNativeProbeConnector(); },
       "Release past zero on an object of class zem::pnet::CNativeProbeConnector "},
      {"unit, whose last-release step saves its state",
       [] {
         static UnitHost host;
         static CommandLine line{&host};
         return new CPNetProbeUnit("V1", &line);
       },
       "Release past zero on an object of class zem::pnet::CPNetProbeUnit "},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          CPNetNode* node = c.make();
          node->Release();
        },
        c.message)
        << c.what;
  }
}

TEST(NodeLifetime, TheLastReleaseStepAndTheDestructionRunOnceWhateverThreadReleasesLast) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 300; ++round) {
    std::atomic<int> lastReleases{0}, destroyed{0};
    auto* node = new CountedNode(lastReleases, destroyed);
    for (int t = 0; t < kThreads; ++t) node->AddRef();
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        go.arrive_and_wait();
        // Worker and object threads take and drop their own references meanwhile.
        for (int k = 0; k < 50; ++k) {
          node->AddRef();
          node->Release();
        }
        node->Release();
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(lastReleases.load(), 1) << round;
    ASSERT_EQ(destroyed.load(), 1) << round;
  }
}

// A reading that detaches the connector's last device: the connector stays until the
// link state is stored, then goes, and its owner is told once.
TEST(ConnectorLifetime, AWalkThatDetachesTheLastDeviceDeletesTheConnectorAfterTheStateIsStored) {
  std::atomic<int> destroyed{0};
  CountingOwner owner;
  auto* connector = new DestroyCountingConnector(destroyed);
  connector->SetOwner(&owner);
  auto* device = new ScriptedDevice();
  device->AddRef();
  connector->Attach(device);
  EXPECT_EQ(connector->RefCount(), 1u);  // the device's
  connector->SetLinkState(CConnector::kConnected);
  device->onReading = [](ScriptedDevice* d, std::uint32_t) {
    if (CConnector* c = d->Connector()) c->Detach(d);
  };
  connector->Notify(PNET_DATA_IDENTITY);  // detached by its reading: the walk held the connector
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(owner.emptying.load(), 1);
  EXPECT_EQ(owner.emptied.load(), 1);
  EXPECT_EQ(device->Connector(), nullptr);
  EXPECT_TRUE(device->IsStale());

  destroyed = 0;
  auto* second = new DestroyCountingConnector(destroyed);
  second->SetOwner(&owner);
  second->Attach(device);
  second->SetLinkState(CConnector::kConnected);
  // Leaving the connected state walks the devices; the state is stored after the walk.
  second->SetLinkState(CConnector::kLost);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(owner.emptied.load(), 2);
  device->Release();
}

// A connector in its unit's table that no device holds: its walks, and the Detach of a
// device that is not attached to it, release nothing.
TEST(ConnectorLifetime, AConnectorNoDeviceHoldsIsNotDeletedByItsWalksNorByADetachOfAnother) {
  std::atomic<int> destroyed{0};
  CountingOwner owner;
  auto* connector = new DestroyCountingConnector(destroyed);
  connector->SetOwner(&owner);
  connector->SetLinkState(CConnector::kConnected);
  connector->SetLinkState(CConnector::kLost);
  connector->Notify(PNET_DATA_IDENTITY);
  auto* stranger = new ScriptedDevice();
  stranger->AddRef();
  connector->Detach(stranger);
  stranger->Release();
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(owner.emptied.load(), 0);
  EXPECT_EQ(connector->RefCount(), 0u);
  delete connector;  // as its unit does
  EXPECT_EQ(destroyed.load(), 1);
}

// The unit's thread walks the connector while the host retires its devices on other
// threads; the unit's thread keeps a device of its own attached while it walks.
TEST(ConnectorLifetime, DevicesDetachedOnSeveralThreadsWhileTheUnitWalksTheConnectorDeleteItOnce) {
  constexpr int kRetirers = 3;
  constexpr int kDevicesEach = 3;
  for (int round = 0; round < 100; ++round) {
    std::atomic<int> destroyed{0};
    CountingOwner owner;
    auto* connector = new DestroyCountingConnector(destroyed);
    connector->SetOwner(&owner);
    std::atomic<int> readings{0};
    const auto count = [&](ScriptedDevice*, std::uint32_t) { ++readings; };
    auto* own = new ScriptedDevice();
    own->onReading = count;
    own->AddRef();
    connector->Attach(own);
    std::vector<std::vector<ScriptedDevice*>> retired(kRetirers);
    for (auto& list : retired)
      for (int d = 0; d < kDevicesEach; ++d) {
        auto* device = new ScriptedDevice();
        device->onReading = count;
        device->AddRef();
        connector->Attach(device);
        list.push_back(device);
      }
    ASSERT_EQ(connector->RefCount(), static_cast<std::uint32_t>(1 + kRetirers * kDevicesEach));

    std::latch go(kRetirers + 1);
    std::vector<std::thread> threads;
    for (auto& list : retired)
      threads.emplace_back([&go, &list] {
        go.arrive_and_wait();
        // As the host unregisters a device: detached, then its reference dropped.
        for (ScriptedDevice* d : list) {
          if (CConnector* c = d->Connector()) c->Detach(d);
          d->Release();
        }
      });
    threads.emplace_back([&] {
      go.arrive_and_wait();
      for (int k = 0; k < 20; ++k) {
        connector->Notify(PNET_DATA_IDENTITY);
        connector->SetLinkState(CConnector::kConnected);
        connector->SetLinkState(CConnector::kNoAnswer);
      }
      // The unit's last use of the connector.
      if (CConnector* c = own->Connector()) c->Detach(own);
      own->Release();
    });
    for (auto& t : threads) t.join();
    ASSERT_EQ(destroyed.load(), 1) << round;
    ASSERT_EQ(owner.emptying.load(), 1) << round;
    ASSERT_EQ(owner.emptied.load(), 1) << round;
    EXPECT_GT(readings.load(), 0);
  }
}

// A device's own use of its connector (its configuration, a registration) while the host
// detaches the device on another thread: the connector, whose last device it is, goes
// after that use, not under it.
TEST(ConnectorLifetime, ADeviceUsesItsConnectorWhileAnotherThreadDetachesItsLastDevice) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> destroyed{0};
    CountingOwner owner;
    auto* connector = new DestroyCountingConnector(destroyed);
    connector->SetOwner(&owner);
    auto* device = new ScriptedDevice();
    device->AddRef();
    connector->Attach(device);
    std::latch go(2);
    std::thread retire([&] {
      go.arrive_and_wait();
      if (CConnector* c = device->Connector()) c->Detach(device);
    });
    go.arrive_and_wait();
    // Until the detach has come: some of these meet it.
    while (device->Connector()) {
      device->SetFprio(5);
      device->ClearStale();
      device->SetSerial("77");
    }
    retire.join();
    ASSERT_EQ(destroyed.load(), 1) << round;
    ASSERT_EQ(owner.emptied.load(), 1) << round;
    device->Release();
  }
}

}  // namespace
}  // namespace zem::pnet::test
