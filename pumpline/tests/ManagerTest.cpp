// The manager with the stand-ins firing from their own threads: every module command in
// every state, the getters' rules, the handlers, each message reaching every line once in
// line-id order, the events at a sink, and a sink that calls back into the manager.
#include <future>
#include <thread>

#include "pumpline/tests/ManagerTestSupport.h"
#include "tests/support/DebugMask.h"

namespace zem::vorn::test {
namespace {

TEST_F(ManagerTest, EveryCommandInEveryState) {
  Stp(1, 1, 1, kLimA, 0, true);
  enum Command { kInit, kStart, kStop, kFini };
  struct Case {
    int state;
    Command command;
    HRESULT result;
    int after;
  };
  const Case cases[] = {
      {0, kInit, S_OK, 1},        {0, kStart, kWrongState, 0}, {0, kStop, kWrongState, 0}, {0, kFini, S_OK, 0},
      {1, kInit, S_OK, 1},        {1, kStart, S_OK, 2},        {1, kStop, kWrongState, 1}, {1, kFini, S_OK, 0},
      {2, kInit, kWrongState, 2}, {2, kStart, kWrongState, 2}, {2, kStop, S_OK, 1},        {2, kFini, kWrongState, 2},
  };
  for (const Case& c : cases) {
    ComPtr<CVORND> m = com::MakeObject<CVORND>();
    if (c.state >= 1) {
      ASSERT_EQ(m->Start(CMD_INIT), S_OK);
    }
    if (c.state >= 2) {
      ASSERT_EQ(m->Start(CMD_START), S_OK);
    }
    std::int32_t before = 0;
    m->get_NumberOfLines(&before);
    HRESULT hr = E_UNEXPECTED;
    switch (c.command) {
      case kInit: hr = m->Start(CMD_INIT); break;
      case kStart: hr = m->Start(CMD_START); break;
      case kStop: hr = m->Stop(CMD_STOP); break;
      case kFini: hr = m->Stop(CMD_FINI); break;
    }
    EXPECT_EQ(hr, c.result) << "state " << c.state << " command " << c.command;
    EXPECT_EQ(m->State(), c.after) << "state " << c.state << " command " << c.command;
    if (hr == kWrongState) {
      std::int32_t n = 0;
      m->get_NumberOfLines(&n);
      EXPECT_EQ(n, before) << "a wrong-state command changes nothing";
    }
    m->Stop(CMD_STOP);
    m->Stop(CMD_FINI);
  }
}

TEST_F(ManagerTest, GetterRules) {
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 4, 2, kLimA, 1);
  CVORND& m = Manager();
  ComPtr<IVORNLine> line;
  std::int32_t v = 0;
  EXPECT_EQ(m.get_VORNLine(1, nullptr), E_POINTER);
  EXPECT_EQ(m.get_NumberOfLines(nullptr), E_POINTER);
  EXPECT_EQ(m.get_IsTankActive(1, nullptr), E_POINTER);
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.get_NumberOfLines(&v), S_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(m.get_VORNLine(1, line.put()), E_ACCESSDENIED);
  EXPECT_EQ(line.get(), nullptr);
  EXPECT_EQ(m.get_IsLineActive(1, &v), E_ACCESSDENIED);
  ASSERT_EQ(m.Start(CMD_START), S_OK);

  ASSERT_EQ(m.get_VORNLine(4, line.put()), S_OK);
  ASSERT_TRUE(line);
  line->get_Id(&v);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(m.get_VORNLine(3, line.put()), E_NOINTERFACE);
  EXPECT_EQ(line.get(), nullptr);
  ASSERT_EQ(m.get_VORNLineAt(0, line.put()), S_OK);
  line->get_Id(&v);
  EXPECT_EQ(v, 1) << "positions follow the line ids";
  EXPECT_EQ(m.get_VORNLineAt(2, line.put()), E_NOINTERFACE);
  EXPECT_EQ(m.get_VORNLineAt(-1, line.put()), E_NOINTERFACE);
  EXPECT_EQ(m.get_IsLineActive(4, &v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(m.get_IsLineActive(9, &v), E_NOINTERFACE);
  EXPECT_EQ(m.get_IsLineAtActive(2, &v), E_NOINTERFACE);
  EXPECT_EQ(m.get_IsTankIdle(7, &v), S_OK);
  EXPECT_EQ(v, 0);

  // CMD_FINI drops the manager's lines; a line a client holds lives on.
  ASSERT_EQ(m.get_VORNLine(1, line.put()), S_OK);
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  ASSERT_EQ(m.Stop(CMD_FINI), S_OK);
  m.get_NumberOfLines(&v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(line->get_NumberOfSegments(&v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(line->put_Energize(1), E_FAIL) << "no current segment, no probe network host";
  line = nullptr;
}

TEST_F(ManagerTest, HandlersQueueWhatTheirPeersGive) {
  CVORND& m = Manager();
  m.OnLimData(kLimA, 1);
  m.OnTankData(1, 1);
  EXPECT_EQ(m.QueuedMessages(), 0u) << "no peers held before CMD_INIT";
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  m.OnTankData(1, static_cast<std::int32_t>(TANK_DATA_TEMPERATURE));
  EXPECT_EQ(m.QueuedMessages(), 0u) << "temperatures only";
  m.OnLimData(kLimA, static_cast<std::int32_t>(0x80000000));
  m.OnLimData(kLimA, 0);
  m.OnTankData(9, static_cast<std::int32_t>(TANK_DATA_NO_PROBE_DATA));  // a tank the inventory does not have
  EXPECT_EQ(m.QueuedMessages(), 3u);
}

// The queue's limit is the setting QueueLimit, read at CMD_INIT and at every Reload.
TEST_F(ManagerTest, TheQueueLimitSettingBoundsTheQueue) {
  SetLim(kLimA, 0);
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kVornSettingsKey, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("QueueLimit", 2), ERROR_SUCCESS);
  CVORND& m = Manager();
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  for (int i = 0; i < 4; ++i) m.OnLimData(kLimA, 1);
  EXPECT_EQ(m.QueuedMessages(), 2u) << "past two, unit A's messages merge";
  ASSERT_EQ(key.DeleteValue("QueueLimit"), ERROR_SUCCESS);
  ASSERT_EQ(m.Reload(), S_OK);
  for (int i = 0; i < 4; ++i) m.OnLimData(kLimA, 1);
  EXPECT_EQ(m.QueuedMessages(), 6u) << "the default limit";
}

TEST_F(ManagerTest, EachMessageReachesEveryLineOnceInLineIdOrder) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 3, 1, kLimA, 0);
  Stp(2, 1, 2, kLimA, 1);
  Stp(3, 2, 1, kLimB, 0);
  SetLim(kLimA, 0x8, 0x40);
  SetTank(TankRecord(1, 120.5, 3.25, 0x4000));
  Run(log);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  Settle();
  tankFake_->FireNewData(1, 0x3);
  Settle();
  std::vector<std::string> seen;
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    seen.clear();
    for (const std::string& t : log.TextsStartingWith("VORNLine["))
      if (t.find("::OnData type ") != std::string::npos && t.find("::OnData type 0") == std::string::npos)
        seen.push_back(t);
    return seen.size() >= 6;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "VORNLine[1]::OnData type 1 id: 501000 status: 0x20000001",
                      "VORNLine[2]::OnData type 1 id: 501000 status: 0x20000001",
                      "VORNLine[3]::OnData type 1 id: 501000 status: 0x20000001",
                      "VORNLine[1]::OnData type 2 id: 1 status: 0x3",
                      "VORNLine[2]::OnData type 2 id: 1 status: 0x3",
                      "VORNLine[3]::OnData type 2 id: 1 status: 0x3",
                  }));
  // The words the handlers read: the registers of unit A, the tank's data.
  EXPECT_TRUE(log.WaitFor("VORNTank[1]::OnData 0x3 remote state: 0x4000 L: 120.50/6025.00 3.25/162.50"));
  CVORNSegment* a = Manager().LineById(1)->Segments()[0];
  EXPECT_EQ(a->Errors(), static_cast<std::uint32_t>(kErrorStpOff)) << "error register bit 0x80 >> 1 of output 1";
}

TEST_F(ManagerTest, EventsArriveInOrderAndASinkMayCallBack) {
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  SetLim(kLimA, 0);
  std::vector<std::string> answers;
  std::mutex mu;
  // Each event asks the manager for the line and its activity, from the worker's thread.
  Manager();
  sink_->SetHook([&](const std::string& event) {
    ComPtr<IVORNLine> line;
    std::int32_t active = -1, tank = -1;
    const HRESULT hr = manager_->get_VORNLine(1, line.put());
    if (line) line->get_IdleTank(&tank);
    manager_->get_IsTankIdle(1, &active);
    std::lock_guard lock(mu);
    answers.push_back(event + (SUCCEEDED(hr) ? " ok" : " failed") + " T" + std::to_string(tank) + " idle " +
                      std::to_string(active));
  });
  Run(log);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(sink_->WaitFor("OnChange 1 20000003"));
  // The master's error register came with the message: 0x20000000 besides the selection.
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"OnTank 1 2", "OnSelect 1 0", "OnChange 1 20000003"}));
  sink_->SetHook(nullptr);
  std::lock_guard lock(mu);
  EXPECT_EQ(answers, (std::vector<std::string>{"OnTank 1 2 ok T0 idle 1", "OnSelect 1 0 ok T1 idle 1",
                                               "OnChange 1 20000003 ok T1 idle 1"}));
}

TEST_F(ManagerTest, AWakeUpWithAnEmptyQueueGivesEveryLineTheAllZeroMessage) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimB, 0, true);
  SetLim(kLimA, 0);
  Run(log);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(sink_->WaitFor("OnChange 1 20000003"));
  ASSERT_TRUE(sink_->WaitFor("OnChange 2 3"));
  sink_->Take();
  // A line asks for a wake-up (TestRequest): both lines get the all-zero message once, and
  // the line at its master reports it.
  ComPtr<IVORNLine> line;
  ASSERT_EQ(Manager().get_VORNLine(1, line.put()), S_OK);
  ASSERT_EQ(line->put_TestRequest(1), S_OK);
  ASSERT_TRUE(log.WaitFor("VORNLine[2]::OnData type 0 id: 0 status: 0x0"));
  EXPECT_EQ(log.Count("VORNLine[1]::OnData type 0 id: 0 status: 0x0"), 1);
  EXPECT_EQ(log.Count("VORNLine[2]::OnData type 0 id: 0 status: 0x0"), 1);
  ASSERT_TRUE(sink_->WaitFor("OnChange 2 2"));
  EXPECT_EQ(sink_->Take(), (std::vector<std::string>{"OnChange 1 2", "OnChange 2 2"}));
}

TEST_F(ManagerTest, TimeoutsAndConfigurationEventsReachEveryTank) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 1, 1, kLimA, 0);
  Stp(2, 1, 2, kLimA, 1);
  zem::test::FakeTank t = TankRecord(1);
  t.maxVolume = 1000;
  SetTank(t);
  Run(log);
  CVORNTank* tank = Manager().LineById(1)->Segments()[0]->Tank();
  EXPECT_EQ(tank->MaxCapacity(), 1000);
  t.maxVolume = 2000;
  SetTank(t);
  EXPECT_EQ(tank->MaxCapacity(), 1000) << "cached";
  tankFake_->FireNewConfiguration(2, 1);
  ASSERT_TRUE(log.WaitFor("VORND::OnConfTank(2, 1)"));
  EXPECT_TRUE(zem::test::WaitUntil([&] { return tank->MaxCapacity() == 2000; })) << "every tank's cache was cleared";
}

TEST_F(ManagerTest, TheModuleCommandsLogTheirCallerAndASettingLimitsThem) {
  zem::test::LogCollector log;
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  zem::test::LogLine called;
  ASSERT_TRUE(log.WaitForPrefix("IVORND::Start called by process ", &called));
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kVornCommandsKey, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Writers", "zem"), ERROR_SUCCESS);
  EXPECT_EQ(Manager().Reload(), E_ACCESSDENIED);
  EXPECT_EQ(Manager().Start(CMD_START), E_ACCESSDENIED);
  EXPECT_EQ(Manager().State(), kInitialised);
  EXPECT_TRUE(log.WaitForPrefix("IVORND::Reload refused for process ", nullptr));
  EXPECT_EQ(log.Count("vornd: reload"), 0);
  ASSERT_EQ(key.DeleteValue("Writers"), ERROR_SUCCESS);
  EXPECT_EQ(Manager().Reload(), S_OK);
}

// A message that was still queued when CMD_STOP ended the worker is the unit's latest
// report: the next CMD_START hands it to the lines.
TEST_F(ManagerTest, AMessageLeftAtTheStopReachesTheLinesAtTheNextStart) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimB, 0, true);
  SetLim(kLimA, 0);
  SetLim(kLimB, 0);
  Run(log);
  // The worker is held inside the first event of unit A's message while B's arrives.
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> block{true};
  sink_->SetHook([&](const std::string&) {
    if (block.exchange(false)) {
      entered.set_value();
      go.wait();
    }
  });
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  entered.get_future().wait();
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimB, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return Manager().QueuedMessages() == 1; }));
  HRESULT stopped = E_UNEXPECTED;
  std::thread stop([&] { stopped = Manager().Stop(CMD_STOP); });
  // The stop has disconnected the sinks (and goes on to end the worker) once a message
  // of unit A no longer reaches the queue.
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    const std::size_t before = Manager().QueuedMessages();
    pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, 1);
    pnet_->WaitIdle();
    return Manager().QueuedMessages() == before;
  }));
  release.set_value();
  stop.join();
  ASSERT_EQ(stopped, S_OK);
  sink_->SetHook(nullptr);
  ASSERT_EQ(Manager().Start(CMD_START), S_OK);
  // (Had the worker taken it before the stop's end, it would be in the log already.)
  EXPECT_TRUE(log.WaitFor("VORNLine[2]::OnData type 1 id: 502000 status: 0x20000001"));
}

}  // namespace
}  // namespace zem::vorn::test
