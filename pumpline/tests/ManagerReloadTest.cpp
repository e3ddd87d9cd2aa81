// Reload while running: the worker parks after the call in hand, stale lines and segments
// go, kept segments keep their working time and state, every line gets fresh LIM and tank
// messages and one OnChange(0, 0x80000000) follows; a reload that cannot read the
// database keeps the lines as they were, and running.
#include <future>
#include <thread>

#include "pumpline/tests/ManagerTestSupport.h"
#include "tests/support/DebugMask.h"

namespace zem::vorn::test {
namespace {

using ManagerReloadTest = ManagerTest;

int CountOf(const std::vector<std::string>& events, const std::string& text) {
  return static_cast<int>(std::count(events.begin(), events.end(), text));
}

TEST_F(ManagerReloadTest, ReloadWhileRunning) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 1, 2, kLimA, 1);
  Stp(3, 2, 3, kLimB, 0);
  SetLim(kLimA, 0x8);  // output 0's pump runs
  SetLim(kLimB, 0);
  SetTank(TankRecord(1));
  Run(log);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(sink_->WaitFor("OnChange 1 20000003"));
  ComPtr<CVORNLine> line = Manager().LineById(1);
  CVORNSegment* kept = line->Segments()[0];

  // The pump stops after 20 minutes; the sink holds the worker inside that message's
  // OnChange while the reload is asked for.
  clock_.AdvanceMs(20 * 60'000);
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> block{true};
  sink_->SetHook([&](const std::string& event) {
    if (event.rfind("OnChange 1 ", 0) == 0 && block.exchange(false)) {
      entered.set_value();
      go.wait();
    }
  });
  sink_->Take();
  SetLim(kLimA, 0);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, 1), S_OK);
  entered.get_future().wait();

  db_->Exec("DELETE FROM tb_stp WHERE stp_id IN (2, 3)");
  Stp(4, 1, 4, kLimA, 2);
  SetTank(TankRecord(4));
  std::atomic<bool> done{false};
  HRESULT reloaded = E_UNEXPECTED;
  std::thread reload([&] {
    reloaded = Manager().Reload();
    done = true;
  });
  ASSERT_TRUE(log.WaitFor("vornd: reload"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load()) << "the reload waits for the call in hand";
  EXPECT_EQ(line->Segments().size(), 2u);
  release.set_value();
  reload.join();
  ASSERT_EQ(reloaded, S_OK);

  std::int32_t n = 0;
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Manager().LineById(2), nullptr);
  EXPECT_EQ(Describe(*line), (std::vector<std::string>{"T1 501000:0 master", "T4 501000:2"}));
  EXPECT_EQ(line->Segments()[0], kept);
  EXPECT_EQ(kept->WorkingMinutes(), 20u);
  EXPECT_EQ(kept->Errors() & kErrorLost, 0u) << "its unit is still heard";
  EXPECT_EQ(Manager().TankIds(), (std::vector<std::int32_t>{1, 4}));

  // Fresh messages for every LIM unit and every tank, then decisions again.
  for (const char* text : {"VORNLine[1]::OnData type 1 id: 501000 status: 0x20000001",
                           "VORNLine[1]::OnData type 1 id: 502000 status: 0x20000001",
                           "VORNLine[1]::OnData type 2 id: 1 status: 0x40000003",
                           "VORNLine[1]::OnData type 2 id: 4 status: 0x40000003"})
    EXPECT_TRUE(log.WaitFor(text)) << text;
  Settle();
  EXPECT_EQ(CountOf(sink_->Events(), "OnChange 0 80000000"), 1);
  EXPECT_TRUE(log.WaitFor("VORNLine::OnChange(0, 80000000)"));
  sink_->SetHook(nullptr);
  // The sinks are connected again: new data reaches the line.
  log.Clear();
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimB, 0), S_OK);
  EXPECT_TRUE(log.WaitFor("VORNLine[1]::OnData type 1 id: 502000 status: 0x0"));
}

TEST_F(ManagerReloadTest, AReloadThatCannotReadTheDatabaseKeepsTheLinesRunning) {
  zem::test::LogCollector log;
  zem::test::ScopedDebugMask traces(kZoneData | kZoneEvents);  // what each line and tank is given
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimB, 0);
  Policy(2, 16, 0);
  OffSignal("Y", 20);
  SetLim(kLimA, 0);
  SetLim(kLimB, 0);
  Run(log);
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimA, static_cast<std::int32_t>(0x20000001)), S_OK);
  ASSERT_TRUE(sink_->WaitFor("OnChange 1 20000003"));
  CVORNSegment* current = Manager().LineById(1)->Current();
  ASSERT_NE(current, nullptr);

  ASSERT_TRUE(zem::test::RegisterModules(root_, {"test_fake_failing_dataaccess"}));
  root_.WriteFile("fail-dataaccess.txt", "Open 0 0x80030005\n");
  EXPECT_EQ(Manager().Reload(), static_cast<HRESULT>(0x80030005));
  zem::test::LogLine failed;
  ASSERT_TRUE(log.WaitForPrefix("vornd: reload failed: 0x80030005", &failed));
  EXPECT_EQ(failed.priority, LOG_PRI_ERR);
  std::int32_t n = 0;
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Manager().LineById(1)->Current(), current) << "no line was marked stale";
  EXPECT_EQ(JobModeOf(2), kJobLowProductSequence);
  EXPECT_EQ(Manager().OffSignals(), (std::vector<std::uint32_t>{20}));
  EXPECT_EQ(CountOf(sink_->Events(), "OnChange 0 80000000"), 0);

  // Still running, with its sinks.
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLimB, static_cast<std::int32_t>(0x20000001)), S_OK);
  EXPECT_TRUE(log.WaitFor("VORNLine[2]::OnData type 1 id: 502000 status: 0x20000001"));
}

}  // namespace
}  // namespace zem::vorn::test
