// The sales manager in one process with the probe network host stand-in: LIM states to
// the STPs, the events of a sale in their order, repeated transactions, the protocol
// claim, the hose offsets, the writer rule; and the message queue's hold on a producer.
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/os/Tick.h"
#include "sales/tests/SalesTestSupport.h"

namespace zem::sales::test {
namespace {

constexpr std::int32_t kLim = 0x501000;

class SalesManagerTest : public SalesFixture {
 protected:
  void SetLim(std::int32_t stateRegister, std::int32_t errorRegister = 0) {
    zem::test::FakeUnit unit;
    unit.pnetId = kLim;
    unit.stateRegister = stateRegister;
    unit.errorRegister = errorRegister;
    ASSERT_EQ(fake_->SetUnit(unit), S_OK);
  }
  void FireLim(std::int32_t status) {
    ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATALIM, kLim, status), S_OK);
    ASSERT_TRUE(fake_->WaitIdle());
  }
  std::vector<int> StpStates() {
    std::vector<int> out;
    manager_->InspectSite([&](const cSite& site) {
      for (const auto& s : site.Stps()) out.push_back(s->state);
    });
    return out;
  }
  bool WaitStps(const std::vector<int>& states) {
    return zem::test::WaitUntil([&] { return StpStates() == states; }, std::chrono::seconds(10));
  }
};

TEST_F(SalesManagerTest, LimStatesReachTheStpsAndASaleFiresInOrder) {
  Configure();
  WriteStateFiles({}, 0);  // a stop left the files: normal mode at once
  NewManager();
  SetLim(0x08);  // channel 0 runs, 1 and 2 are off
  FireLim(1);
  ASSERT_TRUE(WaitStps({kStateActive, kStateIdle, kStateIdle}));
  EXPECT_EQ(sink_->Take(2), (Lines{"NewStatus 1,0", "NewStatus 3,0"}));

  manager_->PumpStatus(1, 0, 1, 1);
  EXPECT_EQ(sink_->Take(2), (Lines{"PumpStatus 1,0,1,1", "NewStatus 1,1"}));
  std::int32_t status = 0;
  EXPECT_EQ(manager_->Status(2, &status), S_OK);  // a member: as busy as its group
  EXPECT_EQ(status, 1);
  ASSERT_EQ(manager_->Transaction(7, 1, 1, 10.0, 0.0, NAN, NAN, NAN), S_OK);
  EXPECT_EQ(sink_->Take(2), (Lines{"PumpTransaction 1,1,10,0,nan,nan,nan", "NewData 1,10,10,10,10,0"}));
  manager_->PumpStatus(1, 0, 1, 0);
  EXPECT_EQ(sink_->Take(2), (Lines{"PumpStatus 1,0,1,0", "NewStatus 1,0"}));

  double total = 0, comp = 0, sale = 0, saleComp = 0;
  std::int32_t type = -1;
  ASSERT_EQ(manager_->Sale(1, &total, &comp, &sale, &saleComp, &type), S_OK);
  EXPECT_EQ(total, 10.0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(manager_->Sale(2, &total, &comp, &sale, &saleComp, &type), S_OK);
  EXPECT_EQ(total, 0.0);  // the member did not dispense
  EXPECT_EQ(manager_->Sale(8, &total, &comp, &sale, &saleComp, &type), S_FALSE);
  EXPECT_TRUE(std::isnan(total) && std::isnan(comp));
  EXPECT_EQ(sale, 0.0);
  EXPECT_EQ(type, 0);

  // The unit's connection lost: its STPs are unknown again, even with nothing to read.
  ASSERT_EQ(fake_->Remove(kLim), S_OK);
  FireLim(static_cast<std::int32_t>(0x80000001u));
  EXPECT_TRUE(WaitStps({kStateUnknown, kStateUnknown, kStateUnknown}));
  EXPECT_TRUE(log_.WaitFor("getting up"));
}

TEST_F(SalesManagerTest, LimReadGivesRelaysAndErrorCodesAndAConnectionChangeLeavesTheStps) {
  Configure();
  NewManager();
  SetLim(0x0C, 0x81);  // channels 0 and 1 run; error bits: 0x80 of channel 0, 0x01 of channel 3
  SalesMessage m = SalesMessage::LimState(kLim, 0);
  ASSERT_TRUE(CSalesManager::ReadLimStates(host_.get(), kLim, &m));
  EXPECT_EQ(std::vector<std::uint32_t>(m.w.begin() + 4, m.w.begin() + 12),
            (std::vector<std::uint32_t>{1, 1, 0, 0, 2, 0, 0, 1}));
  EXPECT_FALSE(CSalesManager::ReadLimStates(host_.get(), kLim + 0x1000, &m));
  EXPECT_FALSE(CSalesManager::ReadLimStates(nullptr, kLim, &m));

  FireLim(0x20000000);  // data after a connection change: the STPs stay as they are
  manager_->PumpStatus(9, 0, 9, 0);  // a later message, to know the LIM one was handled
  const Lines seen = sink_->TakeThrough("PumpStatus 9,0,9,0");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "PumpStatus 9,0,9,0");
  EXPECT_EQ(StpStates(), (std::vector<int>{kStateUnknown, kStateUnknown, kStateUnknown}));
  FireLim(1);
  EXPECT_TRUE(WaitStps({kStateActive, kStateActive, kStateIdle}));
}

TEST_F(SalesManagerTest, RepeatIsTheSameNumberFromTheSamePumpAsThePreviousCall) {
  Configure();
  NewManager(false);  // no worker: messages stay queued
  EXPECT_EQ(manager_->Transaction(0xFFFFFFFFu, 1, 1, 1, 0, NAN, NAN, NAN), S_OK);  // a first number of any value
  EXPECT_EQ(manager_->Transaction(5, 1, 1, 1, 0, NAN, NAN, NAN), S_OK);
  EXPECT_EQ(manager_->Transaction(5, 1, 2, 1, 0, NAN, NAN, NAN), DISP_E_BADINDEX);
  EXPECT_TRUE(log_.WaitFor("Sales: Transaction 1/2 rejected"));
  EXPECT_EQ(manager_->Transaction(5, 2, 1, 1, 0, NAN, NAN, NAN), S_OK);  // another pump's equal number
  EXPECT_EQ(manager_->Transaction(5, 1, 1, 1, 0, NAN, NAN, NAN), S_OK);
  EXPECT_EQ(manager_->QueuedMessages(), 4u);
  ASSERT_EQ(manager_->Reload(), S_OK);
  EXPECT_EQ(manager_->QueuedMessages(), 0u);
  EXPECT_EQ(manager_->Transaction(5, 1, 1, 1, 0, NAN, NAN, NAN), S_OK);  // no previous call after a load
  EXPECT_EQ(manager_->Transaction(5, 1, 1, 1, 0, NAN, NAN, NAN), DISP_E_BADINDEX);
  EXPECT_TRUE(log_.WaitForPrefix("ISalesManager::Transaction called by process ", nullptr));
}

TEST_F(SalesManagerTest, ATransactionTheFullQueueDropsFailsAndItsResendIsTaken) {
  Configure();
  {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kSalesSettingsKey, key), ERROR_SUCCESS);
    key.SetDword("QueueWaitMs", 0);  // no wait: a full queue drops at once
  }
  NewManager(false);
  for (std::size_t i = 0; i < CSalesQueue::kHardCap; ++i) ASSERT_EQ(manager_->TankStatus(1, 0), S_OK);
  EXPECT_EQ(manager_->Transaction(7, 1, 1, 1, 0, NAN, NAN, NAN), E_FAIL);
  EXPECT_EQ(manager_->QueuedMessages(), CSalesQueue::kHardCap);
  ASSERT_EQ(manager_->Start(CMD_START), S_OK);  // the worker empties the queue
  ASSERT_TRUE(zem::test::WaitUntil([&] { return manager_->QueuedMessages() == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(manager_->Transaction(7, 1, 1, 1, 0, NAN, NAN, NAN), S_OK);  // the resend is no repeat
  EXPECT_EQ(manager_->Transaction(7, 1, 1, 1, 0, NAN, NAN, NAN), DISP_E_BADINDEX);
}

TEST_F(SalesManagerTest, OneProtocolHoldsTheClaimUntilItReleasesIt) {
  Configure();
  NewManager(false);
  EXPECT_EQ(manager_->SetProtocol(2), E_INVALIDARG);
  EXPECT_EQ(manager_->SetProtocol(0), S_OK);
  EXPECT_EQ(manager_->SetProtocol(1), E_ACCESSDENIED);
  EXPECT_EQ(manager_->ProtocolMode(), 0);
  EXPECT_EQ(manager_->UnsetProtocol(1), E_INVALIDARG);
  EXPECT_EQ(manager_->UnsetProtocol(0), S_OK);
  EXPECT_EQ(manager_->SetProtocol(1), S_OK);
  EXPECT_EQ(manager_->ProtocolMode(), 1);
  manager_->InspectSite([](const cSite& site) { EXPECT_EQ(site.FindTank(3)->feedMode, 1); });
  ASSERT_EQ(manager_->Reload(), S_OK);
  EXPECT_EQ(manager_->ProtocolMode(), 1);  // the mode stays, the claim is free
  manager_->InspectSite([](const cSite& site) { EXPECT_EQ(site.FindTank(3)->feedMode, 1); });
  EXPECT_EQ(manager_->SetProtocol(0), S_OK);
}

TEST_F(SalesManagerTest, HoseOffsetsAreCheckedWrittenAndTaken) {
  Configure();
  NewManager(false);
  for (const auto& [o1, o2] : std::vector<std::pair<double, double>>{{1.0, 0}, {-1.0, 0}, {0, 1.0}, {NAN, 0}}) {
    EXPECT_EQ(manager_->ChangeHoseOffsets(1, 1, o1, o2), E_FAIL) << o1 << " " << o2;
  }
  EXPECT_EQ(manager_->ChangeHoseOffsets(9, 9, 0.1, 0.1), E_FAIL);
  EXPECT_EQ(db_->Scalar("SELECT hsm_offset1 FROM tb_hosemap WHERE hsm_pumpid = 1 AND hsm_hoseid = 1"), "0.0");
  ASSERT_EQ(manager_->ChangeHoseOffsets(1, 1, 0.1, -0.2), S_OK);
  EXPECT_EQ(db_->Scalar("SELECT hsm_offset1 || ' ' || hsm_offset2 FROM tb_hosemap WHERE hsm_pumpid = 1 AND "
                        "hsm_hoseid = 1"),
            "0.1 -0.2");
  EXPECT_EQ(db_->Scalar("SELECT hsm_offset1 FROM tb_hosemap WHERE hsm_pumpid = 1 AND hsm_hoseid = 2"), "0.25");
  double offset = 0;
  ASSERT_EQ(manager_->get_HoseOffset1(1, 1, &offset), S_OK);
  EXPECT_NEAR(offset, 0.1, 1e-12);
  ASSERT_EQ(manager_->get_HoseOffset2(1, 1, &offset), S_OK);
  EXPECT_NEAR(offset, -0.2, 1e-12);
  EXPECT_EQ(manager_->get_HoseOffset2(9, 9, &offset), E_FAIL);
  manager_->InspectSite([](const cSite& site) { EXPECT_NEAR(site.FindTank(1)->compFactor, 1.1, 1e-12); });
  EXPECT_TRUE(log_.WaitForPrefix("ISalesManager::ChangeHoseOffsets called by process ", nullptr));
}

TEST_F(SalesManagerTest, GroupMessagesHoldTankTransactionsUntilTheGroupCloses) {
  Configure();
  WriteStateFiles({}, 0);
  NewManager(false);  // the worker's steps run here
  manager_->OnWorkerTimeout();
  sink_->Take(0, std::chrono::milliseconds(0));
  manager_->GroupOpen();
  manager_->TankTransaction(3, 5.0, NAN, NAN);
  manager_->TankTransaction(3, 2.0, NAN, NAN);
  manager_->OnWorkerSignal();
  EXPECT_EQ(Total(3), 0.0);
  manager_->GroupClose();
  manager_->OnWorkerSignal();
  // Tank 3 turns busy with the first tank-level data; its last sale is the second.
  EXPECT_EQ(sink_->Take(2), (Lines{"NewData 3,7,5.6,2,1.6,1", "NewStatus 3,1"}));  // compensated by 1.25
  manager_->TankStatus(3, 0);
  manager_->OnWorkerSignal();
  EXPECT_EQ(sink_->Take(1), (Lines{"NewStatus 3,0"}));
}

TEST_F(SalesManagerTest, ReloadWritesTheStoppedFlagFirstSoTheSiteIsNormalAtOnce) {
  Configure();
  WriteStateFiles({{3, 9.0}}, 1);  // as after a crash
  NewManager(false);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeRestored);
  ASSERT_EQ(manager_->Reload(), S_OK);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);
  EXPECT_EQ(Total(3), 9.0);
}

TEST_F(SalesManagerTest, ConcurrentReloadsLoadOneAtATime) {
  Configure();
  WriteStateFiles({{3, 9.0}}, 0);
  NewManager();
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([this] {
      for (int i = 0; i < 15; ++i) EXPECT_EQ(manager_->Reload(), S_OK);
    });
  for (std::thread& c : callers) c.join();
  manager_->InspectSite([](const cSite& site) {
    EXPECT_EQ(site.Tanks().size(), 3u);
    EXPECT_EQ(site.Stps().size(), 3u);
    EXPECT_EQ(site.FindTank(1)->Members().size(), 1u);
    EXPECT_EQ(site.Pumps().size(), 1u);
    EXPECT_EQ(site.Pumps().front()->Hoses().size(), 2u);
  });
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);
  EXPECT_EQ(Total(3), 9.0);
}

TEST_F(SalesManagerTest, WritersSettingRefusesOtherPrograms) {
  Configure();
  {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kSalesSettingsKey, key), ERROR_SUCCESS);
    key.SetString("Writers", "someengine");
  }
  NewManager(false);
  EXPECT_EQ(manager_->Transaction(1, 1, 1, 1, 0, NAN, NAN, NAN), E_ACCESSDENIED);
  EXPECT_EQ(manager_->SetProtocol(0), E_ACCESSDENIED);
  EXPECT_EQ(manager_->ChangeHoseOffsets(1, 1, 0.1, 0.1), E_ACCESSDENIED);
  EXPECT_EQ(manager_->QueuedMessages(), 0u);
  EXPECT_TRUE(log_.WaitForPrefix("ISalesManager::Transaction refused for process ", nullptr));
}

// ---- the queue --------------------------------------------------------------------------

class SalesQueueTest : public ::testing::Test {
 protected:
  void Fill(CSalesQueue& q, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(q.Push(SalesMessage::TankStatus(1, 1)));
  }
  // Steps the clock by 100 ms each time the producer sleeps, until it is done or limitMs
  // have been stepped. After a step the woken producer still counts as a sleeper until
  // it runs, so the loop first waits (briefly) for it to leave; should it be slower than
  // that, a step passes by it and it simply needs one more.
  void StepUntilDone(const std::atomic<bool>& done, std::int64_t limitMs) {
    for (std::int64_t stepped = 0; !done && stepped < limitMs; stepped += 100) {
      clock_.WaitForSleepers(1, std::chrono::milliseconds(500));
      if (done) break;
      clock_.AdvanceMs(100);
      clock_.WaitForSleepers(0, std::chrono::milliseconds(100));
    }
  }
  // Ends a producer that is still held (after a failure), so that the test can join it.
  void Release(CSalesQueue& q, const std::atomic<bool>& done) {
    if (done) return;
    q.Clear();
    clock_.AdvanceMs(24 * 3600 * 1000);
  }
  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_{clock_};
  zem::test::LogCollector log_;
};

TEST_F(SalesQueueTest, ProducerWaitsUntilTheWorkerTookSome) {
  CSalesQueue q(60000);
  Fill(q, 201);
  std::atomic<bool> done{false};
  std::uint32_t start = 0, end = 0;
  std::thread producer([&] {
    start = zem::os::GetTickCount();
    q.Push(SalesMessage::TankStatus(2, 1));
    end = zem::os::GetTickCount();
    done = true;
  });
  StepUntilDone(done, 300);
  EXPECT_FALSE(done);  // held while more than 200 are queued
  ASSERT_TRUE(q.Pop());
  StepUntilDone(done, 5000);
  EXPECT_TRUE(done);
  Release(q, done);
  producer.join();
  EXPECT_LT(end - start, 60000u);  // let go by the pop, not by the time-out
  EXPECT_EQ(q.Size(), 201u);
}

TEST_F(SalesQueueTest, FullQueueReleasesItsProducerAfterTheSetTime) {
  CSalesQueue q(500);
  Fill(q, 201);
  std::atomic<bool> done{false};
  std::uint32_t start = 0, end = 0;
  std::thread producer([&] {
    start = zem::os::GetTickCount();
    q.Push(SalesMessage::TankStatus(2, 1));
    end = zem::os::GetTickCount();
    done = true;
  });
  StepUntilDone(done, 5000);
  EXPECT_TRUE(done);
  Release(q, done);
  producer.join();
  EXPECT_GE(end - start, 500u);  // held the set time, in 100 ms steps
  EXPECT_EQ(q.Size(), 202u);
  EXPECT_TRUE(log_.WaitForPrefix("sales: message queue full for ", nullptr));
}

TEST_F(SalesQueueTest, PastTheWaitALimStateReplacesItsUnitsAndOthersStopAtTheCap) {
  CSalesQueue q(0);
  Fill(q, 201);
  SalesMessage a = SalesMessage::LimState(kLim, 0);
  ASSERT_TRUE(q.Push(a));
  a.SetInt(4, 1);
  ASSERT_TRUE(q.Push(a));  // replaces the queued one of that unit
  ASSERT_TRUE(q.Push(SalesMessage::LimState(kLim + 0x1000, 0)));
  EXPECT_EQ(q.Size(), 203u);
  Fill(q, CSalesQueue::kHardCap - 203);
  EXPECT_FALSE(q.Push(SalesMessage::TankStatus(3, 0)));
  EXPECT_FALSE(q.Push(SalesMessage::TankStatus(3, 0)));
  ASSERT_TRUE(q.Push(a));  // a unit's LIM state still replaces
  EXPECT_EQ(q.Size(), CSalesQueue::kHardCap);
  EXPECT_TRUE(log_.WaitFor("sales: message queue holds 2000 messages, message type 3 dropped"));
  std::size_t lims = 0;
  while (auto m = q.Pop())
    if (m->Type() == kMsgLimState && m->Int(2) == kLim) {
      ++lims;
      EXPECT_EQ(m->Int(4), 1);
    }
  EXPECT_EQ(lims, 1u);
  EXPECT_TRUE(log_.WaitFor("sales: 2 messages were dropped while the queue was full"));
}

TEST(SalesMessageTest, DoublesTakeTwoWordsLowWordFirst) {
  const SalesMessage m = SalesMessage::PumpTransaction(3, 4, 1.5, 2.5, 100.0, 200.0, 1e6);
  EXPECT_EQ(m.Type(), kMsgPumpTransaction);
  EXPECT_EQ(m.Int(2), 3);
  EXPECT_EQ(m.Int(3), 4);
  EXPECT_EQ(m.w[4], 0u);           // 1.5 = 0x3FF8000000000000
  EXPECT_EQ(m.w[5], 0x3FF80000u);
  EXPECT_EQ(m.Double(12), 1e6);
}

}  // namespace
}  // namespace zem::sales::test
