// The line tests' fixture: a temporary system.db with DataAccess and the real EventUnit,
// the line's tables behind a host of the test's own (CLldLineHost), a pump line control
// that records the commands, and helpers that feed input records and move the clock.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "lld/LldActivity.h"
#include "lld/LldLine.h"
#include "lld/tests/FakeVornd.h"
#include "lld/tests/LldTestSupport.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::lld::test {

// Runs a single CLldLine directly on the test's thread: the fixture is the host that the line
// calls back for its tables, the pump line control and its notifications. A test writes rows with
// Configure and TestRow, then calls Load, which builds line_ from the database, and only after
// that feeds input. Pump, Reading and Calibration fill a record and pass it to Feed, which takes
// lock_, the lock the tables share. What the line does in reply is gathered in vline_, newTests_,
// activityChanges_, the log and the database.
class LineTest : public LldTest, public CLldLineHost {
 protected:
  static constexpr int kLine = 1;
  static constexpr int kVornLine = 11;
  static constexpr int kSensor = 0x562010;
  static constexpr int kTank = 3;

  void SetUp() override {
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess", "EventUnit"}));
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    vline_ = vornd_->Line(kVornLine);
  }
  void TearDown() override {
    // lines_ is null when a test never called Load. The lines let go of their alarms before the
    // event manager stops, because Load handed them a plain pointer to it.
    if (lines_) {
      std::lock_guard lock(*lock_);
      for (int i = 0; i < lines_->Count(); ++i) static_cast<CLldLine*>(lines_->At(i))->DetachAlarms();
      lines_->Clear();
    }
    if (events_) events_->Stop(CMD_FINI);
    events_ = nullptr;
  }

  // ---- configuration ----
  // The line (catastrophic limit 30000, created an hour ago) and its pump line segment.
  void Configure(const std::string& extraLineColumns = "", const std::string& extraValues = "") {
    // The literals 11 and 3 have to stay equal to kVornLine and kTank: Pump addresses its records
    // to kVornLine, and Load registers kTank for the line.
    db_->Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe) VALUES (1, 11, 3, " +
              std::to_string(kSensor) + ")");
    // Both extra strings are pasted straight after the last column and the last value, so each
    // must begin with a comma and they must hold the same number of items.
    db_->Exec("INSERT INTO tb_lldetector (lld_id, lld_stp_settle, lld_stp_on, lld_stp_off, lld_margin,"
              " lld_stabilized_flow, lld_catastrophic_limit, lld_create_time, lld_visible, lld_mode" +
              extraLineColumns + ") VALUES (1, 600, 300, 120, 0.5, 0.5, 30000, '2024-01-05 11:00:00', 'Y', 1" +
              extraValues + ")");
  }
  // A tb_leakdetect row of the line.
  void TestRow(int kind, int howOften, int noSeldom, int flags) {
    // kind goes into ldp_rate; ldp_type is fixed at 8. The row has to be written before Load,
    // which reads the table once.
    db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften,"
              " ldp_noseldom, ldp_duration, ldp_flags, ldp_retest) VALUES (3, 1, 8, " +
              std::to_string(kind) + ", " + std::to_string(howOften) + ", " + std::to_string(noSeldom) +
              ", 0, " + std::to_string(flags) + ", 0)");
  }
  void Load() {
    // The table receives a raw pointer, so the AddRef supplies the reference it will own. Host and
    // lock are set before the line leaves the factory.
    lines_ = std::make_unique<CLldLineTable>(lock_, [this]() -> CLldLineItem* {
      auto* line = new CLldLine();
      line->AddRef();
      line->SetHost(this, lock_);
      return line;
    });
    // A failed ASSERT leaves only Load, not the calling test, so after a failure on the first Load
    // line_ is still null.
    ASSERT_EQ(lines_->LoadLines(), S_OK);
    ASSERT_EQ(rows_.LoadTestRows(), S_OK);
    ASSERT_EQ(limits_.LoadTestLimits(), S_OK);
    ASSERT_EQ(data_.LoadLineData(), S_OK);
    ASSERT_EQ(reports_.Load(), S_OK);
    ASSERT_EQ(lines_->Count(), 1);
    std::lock_guard lock(*lock_);
    line_ = static_cast<CLldLine*>(lines_->At(0));
    activity_.Clear();
    // The line and its tank are entered before Init, since SetLineActive passes on nothing but a
    // line id and the tank is found here.
    activity_.Add(kLine, kTank);
    line_->Init();
    line_->RestoreAlarms(events_.get());
  }

  // ---- inputs ----
  void Pump(bool nozzle, bool energize, bool atMaster = true, int code = kPumpLineOk, int malfunction = 0) {
    LldInput r;
    r.type = kInputPumpLine;
    r.id = kVornLine;
    r.code = code;
    r.pumpLine = {nozzle, energize, atMaster, malfunction};
    Feed(r);
  }
  void Reading(double level, int code = 0, int errCounter = 0) {
    LldInput r;
    r.type = kInputVlldData;
    r.id = kSensor;
    r.code = code;
    r.vlld.level = level;
    // Times come from a counter, not from the clock: 100 for the first reading, 300 for the third.
    // Two readings at one clock time therefore still differ.
    r.vlld.measureTime = static_cast<std::int32_t>(++readings_ * 100);
    r.vlld.errCounter = errCounter;
    Feed(r);
  }
  void Calibration(double zeroOffset, double b01, double b02) {
    LldInput r;
    r.type = kInputVlldParameters;
    r.id = kSensor;
    r.parameters.zeroOffset = zeroOffset;
    r.parameters.b01 = b01;
    r.parameters.b02 = b02;
    Feed(r);
  }
  void Feed(const LldInput& r) {
    std::lock_guard lock(*lock_);
    line_->OnInput(r);
  }
  void Cycle() {
    std::lock_guard lock(*lock_);
    line_->Cycle();
  }
  // Readings of one level every stepS seconds for the seconds given.
  void Readings(int seconds, double level, int stepS = 10) {
    // The clock moves before each reading, and a part step counts as a whole one: 25 s in steps of
    // 10 gives three readings, the last after 30 s.
    for (int t = 0; t < seconds; t += stepS) {
      AdvanceS(stepS);
      Reading(level);
    }
  }
  // An idle line with its devices detected: pump idle at its master, one reading.
  void DevicesUp(double level = 1000) {
    Pump(false, false);
    Reading(level);
  }
  // A full catastrophic measurement at this level (settle, short window, done).
  void CatastrophicRun(double level) { Readings(200, level); }
  // From the idle check: a new catastrophic test at this level.
  void CatastrophicRunFromIdle(double level) {
    // One reading lets the idle check start the test; the run then adds 200 / 10 = 20 more, so 210
    // s pass in all.
    Readings(10, level);
    CatastrophicRun(level);
  }

  // Returns once every record logged before it has reached the collector.
  void SyncLog() {
    static int n = 0;
    // The counter is static so that no mark repeats within the process; an earlier mark still in
    // the collector cannot end the wait too soon.
    const std::string mark = "sync " + std::to_string(++n);
    logMessage(LOG_PRI_INFO, "%s", mark.c_str());
    ASSERT_TRUE(log_.WaitFor(mark));
  }
  int State() {
    std::lock_guard lock(*lock_);
    return line_->State();
  }
  std::vector<std::string> Commands() { return vline_->Take(); }
  std::string Scalar(const std::string& sql) { return db_->Scalar(sql).value_or("NULL"); }
  std::string OpenAlarms() {
    // Signals are listed in ascending order, such as "25,26", for every line and not just kLine.
    // With no open alarm group_concat yields no value, and Scalar turns that into the text "NULL".
    return Scalar("SELECT group_concat(alm_signal, ',') FROM (SELECT alm_signal FROM tb_alarm WHERE alm_state < 2"
                  " AND alm_object = 3 ORDER BY alm_signal)");
  }

  // ---- CLldLineHost ----
  IVORND* Vornd() override { return vornd_.get(); }
  CLldReportCache& Reports() override { return reports_; }
  CLldLineData& LineData() override { return data_; }
  CLldTestRowTable& TestRows() override { return rows_; }
  CLldTestLimitTable& TestLimits() override { return limits_; }
  int ErrCounterLimit() override { return 5; }
  void SetLineActive(int lineId, bool on) override { activity_.SetLineActive(lineId, on); }
  void FireNewTest(int lineId, int result) override { newTests_.emplace_back(lineId, result); }

  std::unique_ptr<zem::test::TestDatabase> db_;
  com::ComPtr<IEventManager> events_;
  com::ComPtr<FakeVornd> vornd_ = com::MakeObject<FakeVornd>();
  com::ComPtr<FakeVornLine> vline_;
  // Members are initialised in the order they are declared, so the lock has to stay above the
  // tables that take it in their constructors.
  std::shared_ptr<LldLock> lock_ = std::make_shared<LldLock>();
  CLldTestRowTable rows_{lock_};
  CLldTestLimitTable limits_{lock_};
  CLldLineData data_{lock_};
  CLldReportCache reports_{lock_};
  std::vector<std::pair<int, bool>> activityChanges_;
  CLldActivityTable activity_{[this](int tank, bool on) { activityChanges_.emplace_back(tank, on); }};
  std::unique_ptr<CLldLineTable> lines_;
  // Borrowed from lines_, which holds the reference; it is not valid after TearDown clears the
  // table.
  CLldLine* line_ = nullptr;
  std::vector<std::pair<int, int>> newTests_;
  int readings_ = 0;
};

}  // namespace zem::lld::test
