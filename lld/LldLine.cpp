// CLldLine: the interface members, the pump line commands, the tank reads, the input
// handling and the life cycle (Init, RestoreAlarms, Shutdown).
#include "lld/LldLine.h"

#include <cmath>
#include <new>

#include "common/WriterRule.h"
#include "lld/LldSettings.h"
#include "lld/LldTestRestore.h"
#include "platform/com/Dispatch.h"
#include "platform/log/Log.h"

namespace zem::lld {

// ITank members read here that its C++ form does not carry yet: reached by DISPID.
namespace {
}  // namespace

// Errors 1 to 12 pick by position, so error 5 gives kCodes[4], which is 2. Anything outside that
// range answers 16, the code of error 1.
int EventCodeOfError(int algorithmError) {
  static constexpr int kCodes[] = {16, 18, 19, 20, 2, 6, 22, 23, 17, 10, 9, 21};
  if (algorithmError >= 1 && algorithmError <= 12) return kCodes[algorithmError - 1];
  return 16;
}

// The inverse of EventCodeOfError, so the two must be changed together. Code 2 has no case of its
// own: it shares the default with unknown codes and becomes error 5.
int ErrorOfEventCode(int eventCode) {
  switch (eventCode) {
    case 6: return 6;
    case 9: return 11;
    case 10: return 10;
    case 16: return 1;
    case 17: return 9;
    case 18: return 2;
    case 19: return 3;
    case 20: return 4;
    case 21: return 12;
    case 22: return 7;
    case 23: return 8;
    default: return 5;
  }
}

// A missing or zero density gives the neutral factor 1.0. The larger factor starts above 839;
// exactly 839 still takes the smaller one.
double ProductFactorOfDensity(double density) {
  if (std::isnan(density) || density == 0.0) return 1.0;
  if (density > 839) return 1.085380758;
  return 1.054417888;
}

// A test that cannot be created makes the line kLineUnusable, but the loop goes on to build the
// others. The pointers in tests_ can therefore be null and need a check before use. The lock made
// here serves until SetHost brings the shared one.
CLldLine::CLldLine() : lock_(std::make_shared<LldLock>()) {
  const int kinds[] = {kTest01, kTest02, kTestCatastrophic};
  for (int i = 0; i < 3; ++i) {
    tests_[i] = com::MakeObject<CLldLeakTest>();
    if (!tests_[i]) {
      state_ = kLineUnusable;
      continue;
    }
    tests_[i]->Init(kinds[i]);
  }
}

// A client may hold a test longer than the line lives, so each test loses its pointer to the line
// here.
CLldLine::~CLldLine() {
  for (auto& t : tests_)
    if (t) t->SetOwner(nullptr, nullptr);
}

void CLldLine::Destroy() {
  // The table lets go of the line; a client may still hold it.
  for (auto& t : tests_)
    if (t) t->SetOwner(nullptr, nullptr);
  DetachAlarms();
  host_ = nullptr;
  tankManager_ = nullptr;
  // Has to come last: it may free the line, and no member may be touched after it.
  Release();
}

// The new lock is stored before it is handed to the tests, so that the line and its tests lock the
// same object. The change itself is not guarded, so it belongs before other threads use the line.
void CLldLine::SetHost(CLldLineHost* host, std::shared_ptr<LldLock> lock) {
  host_ = host;
  lock_ = std::move(lock);
  for (auto& t : tests_)
    if (t) t->SetOwner(this, lock_);
}

// A type without a case of its own gets leak_.
CLldAlarm& CLldLine::Alarm(std::int32_t type) {
  switch (type) {
    case kAlarmNoTest01: return noTest01_;
    case kAlarmNoTest02: return noTest02_;
    case kAlarmTestResult: return result_;
    case kAlarmMalfunction: return malfunction_;
    default: return leak_;
  }
}

std::int32_t CLldLine::Seconds() const {
  return static_cast<std::int32_t>(GetClassContinueTime().Value() / kZemTimeUnitsPerSecond);
}

// ---- ILldLine -----------------------------------------------------------------------------

HRESULT CLldLine::Request(const char* member, int bits) {
  // The writer check comes before the lock and the bits, so a refused call changes nothing. An
  // accepted one only adds its bits to requests_; no test is started or stopped in the caller's
  // thread, and earlier requests stay pending beside the new one.
  if (!AllowWriter(member, kLldCommandsKey)) return E_ACCESSDENIED;
  Guard g(*lock_);
  requests_ |= bits;
  if (bits & kRequest01) logMessage(LOG_PRI_INFO, "LLD  %d test 0.1 GPH request", config_.id);
  if (bits & kRequest02) logMessage(LOG_PRI_INFO, "LLD  %d test 0.2 GPH request", config_.id);
  if (bits & kRequestCatastrophic) logMessage(LOG_PRI_INFO, "LLD  %d test catastrophic request", config_.id);
  return S_OK;
}

// kRequestVornTest goes with each kind of test request, just as Init adds it again to the test
// requests it restores.
HRESULT CLldLine::ExecuteTest01() { return Request("ILldLine::ExecuteTest01", kRequest01 | kRequestVornTest); }
HRESULT CLldLine::ExecuteTest02() { return Request("ILldLine::ExecuteTest02", kRequest02 | kRequestVornTest); }
HRESULT CLldLine::ExecuteTestCatastrophic() {
  return Request("ILldLine::ExecuteTestCatastrophic", kRequestCatastrophic | kRequestVornTest);
}
HRESULT CLldLine::BreakTest() { return Request("ILldLine::BreakTest", kRequestBreak); }

HRESULT CLldLine::MalfunctionService() {
  if (!AllowWriter("ILldLine::MalfunctionService", kLldCommandsKey)) return E_ACCESSDENIED;
  Guard g(*lock_);
  // In any other state the call succeeds without doing anything, so it cannot release a pump that
  // is blocked by, for example, maintenance mode.
  if (state_ != kLineMalfunction && state_ != kLineDisabled) return S_OK;
  malfunction_.Process(0.0);
  state_ = kLineIdleCheck;
  SetVornLineControl(kVornRelease | kVornClearError);
  return S_OK;
}

#define ZEM_LLD_LINE_GET(name, type, expr) \
  HRESULT CLldLine::name(type* pVal) {     \
    if (!pVal) return E_POINTER;           \
    Guard g(*lock_);                       \
    *pVal = static_cast<type>(expr);       \
    return S_OK;                           \
  }
ZEM_LLD_LINE_GET(get_State, std::int32_t, state_)
ZEM_LLD_LINE_GET(get_AlgorithmState, std::int32_t, algorithm_.State())
ZEM_LLD_LINE_GET(get_AlgorithmError, std::int32_t, algorithm_.Error())
ZEM_LLD_LINE_GET(get_TestType, std::int32_t, testType_)
ZEM_LLD_LINE_GET(get_Id, std::int32_t, config_.id)
ZEM_LLD_LINE_GET(get_SensorAddress, std::uint32_t, config_.sensorAddress)
#undef ZEM_LLD_LINE_GET

HRESULT CLldLine::GetTest(int kind, ILldLeakTest** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  Guard g(*lock_);
  CLldLeakTest* test = tests_[KindIndex(kind)].get();
  // The pointer is null when the constructor could not create the test; *pVal then stays null as
  // well.
  if (!test) return E_FAIL;
  // QueryInterface adds the reference that the caller has to release.
  return test->QueryInterface(ILldLeakTest::kIid, reinterpret_cast<void**>(pVal));
}
HRESULT CLldLine::get_Test01(ILldLeakTest** pVal) { return GetTest(kTest01, pVal); }
HRESULT CLldLine::get_Test02(ILldLeakTest** pVal) { return GetTest(kTest02, pVal); }
HRESULT CLldLine::get_TestCatastrophic(ILldLeakTest** pVal) { return GetTest(kTestCatastrophic, pVal); }

HRESULT CLldLine::Parameters(com::Variant* B01, com::Variant* B02, com::Variant* B30, com::Variant* ZeroOffset) {
  if (!B01 || !B02 || !B30 || !ZeroOffset) return E_INVALIDARG;
  Guard g(*lock_);
  // NaN does not leave through the interface, so a client that reads 0 may be looking at a value
  // that is not known yet.
  auto value = [](double v) { return com::Variant::R8(std::isnan(v) ? 0.0 : v); };
  *B01 = value(b01_);
  *B02 = value(b02_);
  *B30 = value(b30_);
  *ZeroOffset = value(zeroOffset_);
  return S_OK;
}

// ---- the pump line ------------------------------------------------------------------------

void CLldLine::SetVornLineControl(int bits) {
  // The bits are applied in a fixed order. Block comes after release and deenergize after
  // energize, so if both of a pair are given, the stopping one wins. Without a visible line, a
  // VORND or its line object, the call does nothing and logs nothing.
  IVORND* vornd = host_ ? host_->Vornd() : nullptr;
  if (!config_.visible || !vornd) return;
  com::ComPtr<IVORNLine> line;
  if (FAILED(vornd->get_VORNLine(config_.vornLine, line.put())) || !line) return;
  if (bits & kVornRelease) line->put_Inhibit(0);
  if (bits & kVornBlock) line->put_Inhibit(1);
  if (bits & kVornEnergize) {
    line->put_Energize(1);
    // host_ cannot be null here, since vornd came from it. The host's mark follows the command at
    // once; a later pump line event with code ok sets it again from the reported state.
    host_->SetLineActive(config_.id, true);
  }
  if (bits & kVornDeenergize) {
    line->put_Energize(0);
    host_->SetLineActive(config_.id, false);
  }
  if (bits & kVornClearError) line->ConditionalClearError();
}

void CLldLine::SetVornTestRequest(int value) {
  IVORND* vornd = host_ ? host_->Vornd() : nullptr;
  if (!config_.visible || !vornd) return;
  com::ComPtr<IVORNLine> line;
  if (FAILED(vornd->get_VORNLine(config_.vornLine, line.put())) || !line) {
    logMessage(LOG_PRI_ERR, "LLD %d. Access to line %d error in LineRequest()", config_.id, config_.vornLine);
    return;
  }
  line->put_TestRequest(value);
}

bool CLldLine::PumpMalfunction() const { return algorithm_.StpState() == kStpMalfunction; }
bool CLldLine::MeterFailed() const { return algorithm_.MeterState() == kMeterFailed; }

void CLldLine::Unblock() {
  // Only the no-test alarms of the two GPH tests can keep the block, and only where the test is
  // configured so. Leaks and malfunctions are not looked at, so the caller has to decide about
  // those first.
  CLldLeakTest* t01 = Test(kTest01);
  CLldLeakTest* t02 = Test(kTest02);
  if (noTest01_.Active() && t01 && t01->AlarmBlocks()) return;
  if (noTest02_.Active() && t02 && t02->AlarmBlocks()) return;
  SetVornLineControl(kVornRelease);
}

void CLldLine::LeakBlock() {
  if (!leak_.Active()) return;
  CLldLeakTest* t01 = Test(kTest01);
  CLldLeakTest* t02 = Test(kTest02);
  CLldLeakTest* cat = Test(kTestCatastrophic);
  // A missing catastrophic test counts as running, which matches none of the conditions below.
  const int catResult = cat ? cat->Result() : kResultRunning;
  // Reached only with an active leak alarm. The 0.1 no-test alarm then blocks by itself, while the
  // 0.2 one also needs a leak result of the 0.2 or the catastrophic test.
  bool block = noTest01_.Active();
  block = block || (noTest02_.Active() && ((t02 && t02->Result() == kResultLeak) || catResult == kResultLeak));
  // 19 and 20 are the codes EventCodeOfError gives for algorithm errors 3 and 4; a catastrophic
  // test that ended with one of them blocks like a leak.
  block = block || catResult == kResultLeak || catResult == 19 || catResult == 20;
  // A leak of a GPH test blocks on its own only if that test's flags say so.
  block = block || (t01 && t01->Result() == kResultLeak && t01->LeakBlocks());
  block = block || (t02 && t02->Result() == kResultLeak && t02->LeakBlocks());
  if (block) SetVornLineControl(kVornBlock);
}

void CLldLine::FaultBlock() {
  const int error = algorithm_.Error();
  // A failed meter blocks by itself, a pump malfunction only together with a pump on or pump off
  // error.
  if ((PumpMalfunction() && (error == kAlgErrPumpOn || error == kAlgErrPumpOff)) || MeterFailed()) {
    SetVornTestRequest(0);
    SetVornLineControl(kVornBlock);
  }
}

// ---- the tank -----------------------------------------------------------------------------

void CLldLine::SetProductFactor() {
  // Each failed read leaves 0 here, for which ProductFactorOfDensity answers the neutral 1.0.
  double density = 0.0;
  if (!tankManager_) {
    logMessage(LOG_PRI_WARNING, "LLD %d. Tank Manager access denied. Density = 0 by default.", config_.id);
  } else {
    com::ComPtr<ITank> tank;
    double baseDensity = 0.0;
    if (FAILED(tankManager_->get_TankByIdVB(config_.tankId, tank.put())) || !tank ||
        FAILED(tank->get_DataProductBaseDensity(&baseDensity))) {
      logMessage(LOG_PRI_WARNING, "LLD %d. Tank access denied. Density = 0 by default.", config_.id);
    } else {
      density = baseDensity;
      // Values in this range are converted first: 35 becomes 141360.198 / 166.5, about 849, which
      // is above 839 and takes the larger factor. Larger values go through unchanged.
      if (density >= 0.01 && density <= 84.64) {
        density = 141360.198 / (density + 131.5);
      } else if (density < 0) {
        logMessage(LOG_PRI_WARNING, "LLD %d. Density %lf, changed to 0 by default.", config_.id, density);
        density = 0.0;
      }
    }
  }
  algorithm_.SetProductFactor(ProductFactorOfDensity(density));
}

bool CLldLine::StaticTestActive() {
  // -1 stands for not known yet. The tank is asked only then and its answer is kept; a failed read
  // leaves -1, so the next call asks again.
  if (tlTestStatus_ == -1) {
    logMessage(LOG_PRI_INFO, "LLD  %d. Getting static test status", config_.id);
    if (!tankManager_) {
      logMessage(LOG_PRI_WARNING, "LLD  %d. Tank Manager access denied. Static test is inactive by default.",
                 config_.id);
      return false;
    }
    com::ComPtr<ITank> tank;
    std::uint32_t tltType = 0;
    if (FAILED(tankManager_->get_TankByIdVB(config_.tankId, tank.put())) || !tank ||
        FAILED(tank->get_DataTLTType(&tltType))) {
      logMessage(LOG_PRI_WARNING, "LLD  %d. Tank access denied. Static test is inactive by default.", config_.id);
      return false;
    }
    tlTestStatus_ = static_cast<int>(tltType);
    logMessage(LOG_PRI_INFO, tlTestStatus_ == 1 || tlTestStatus_ == 2 ? "LLD  %d. Static Leak Test is active."
                                                                      : "LLD  %d. Static Leak Test is inactive",
               config_.id);
  }
  return tlTestStatus_ == 1 || tlTestStatus_ == 2;
}

// ---- inputs -------------------------------------------------------------------------------

void CLldLine::OnInput(const LldInput& input) {
  switch (input.type) {
    case kInputPumpLine: OnPumpLine(input); break;
    case kInputVlldData: OnVlldData(input); break;
    case kInputVlldParameters: OnVlldParameters(input); break;
    default: break;
  }
}

void CLldLine::EnterStoppedMode(int state) {
  // A pump request of the abandoned measurement must not go out after the block.
  algorithm_.ClearRequests();
  algorithm_.Reset();
  SetVornTestRequest(0);
  SetVornLineControl(kVornBlock);
  // Runs while testType_ and state_ still hold their old values; both are overwritten only
  // afterwards.
  BreakPeriodicTests(kResultAborted);
  testType_ = 0;
  state_ = state;
}

void CLldLine::OnPumpLine(const LldInput& input) {
  // Maintenance and out of service each end with the first event that carries another code. An
  // event that leads from maintenance straight to out of service passes both blocks: the first
  // sets kLineIdleCheck, the second then enters the new stopped mode.
  const int code = input.code;
  if (code == kPumpLineMaintenance) {
    if (state_ != kLineMaintenance) {
      logMessage(LOG_PRI_INFO, "LLD %d enter into Maintenance Mode", config_.id);
      // Read before the mode change, so the alarm is judged as it stood when the event came.
      const bool malfunction = malfunction_.Active();
      EnterStoppedMode(kLineMaintenance);
      if (malfunction) {
        malfunction_.Process(0.0);
        logMessage(LOG_PRI_INFO, "LLD %d  Malfunction error cleared by maintenance mode", config_.id);
      }
    }
  } else if (state_ == kLineMaintenance) {
    state_ = kLineIdleCheck;
    logMessage(LOG_PRI_INFO, "LLD %d leave Mainetenance Mode", config_.id);
  }
  if (code == kPumpLineOutOfService) {
    if (state_ != kLineOutOfService) EnterStoppedMode(kLineOutOfService);
  } else if (state_ == kLineOutOfService) {
    state_ = kLineIdleCheck;
  }
  if (code == kPumpLineCommLost) algorithm_.CommunicationDown();
  const LldPumpLineData& d = input.pumpLine;
  // A unit error without a malfunction value is handled like an ok event.
  if (code == kPumpLineOk || (code == kPumpLineUnitError && d.malfunction == 0)) {
    algorithm_.SetMalfunction(d.malfunction);
    algorithm_.SetAtMaster(d.atMaster);
    algorithm_.SetNozzle(d.nozzleOn, CZemTime());
    nozzleSeen_ = d.nozzleOn;
    algorithm_.SetEnergize(d.energize);
    if (host_) host_->SetLineActive(config_.id, d.energize);
  } else if (code == kPumpLineUnitError) {
    // With a malfunction the nozzle, master and energize values of the event are not taken over.
    algorithm_.SetMalfunction(d.malfunction);
    if (d.malfunction == 2 && host_) host_->SetLineActive(config_.id, true);
  }
  // Runs for each code, after the algorithm has the new inputs, so they take effect at once. The
  // timer restarts last and so measures the silence since the latest pump line event.
  Cycle();
  vornTimer_.Start(kInputTimeoutMs);
}

void CLldLine::OnVlldData(const LldInput& input) {
  // Code -1 is a lost sensor, 0 a reading, anything else a sensor error. In maintenance mode
  // losses and errors are ignored, while readings still reach the algorithm.
  if (input.code == -1) {
    if (state_ != kLineMaintenance) algorithm_.SensorLost();
  } else if (input.code == 0) {
    // measureTime counts tenths of a second, so 25 becomes 2.5 seconds in ZemTime units. The step
    // through uint32 keeps a value with the top bit set from being sign-extended into a huge time.
    algorithm_.AddReading(input.vlld.level,
                          CZemTime(static_cast<std::uint64_t>(static_cast<std::uint32_t>(input.vlld.measureTime)) *
                                   (kZemTimeUnitsPerSecond / 10)));
  } else if (state_ != kLineMaintenance) {
    algorithm_.SensorError(input.code, input.vlld.errCounter);
  }
  Cycle();
  vlldTimer_.Start(kInputTimeoutMs);
}

void CLldLine::OnVlldParameters(const LldInput& input) {
  // Unlike OnVlldData, this runs no cycle and does not restart the sensor timer, so parameters do
  // not count as a sign of arriving data.
  if (input.code == -1) {
    algorithm_.SensorLost();
  } else if (input.code != 0) {
    algorithm_.SensorError(input.code, input.vlld.errCounter);
  } else {
    const LldVlldParameters& p = input.parameters;
    zeroOffset_ = p.zeroOffset;
    b01_ = p.b01;
    b02_ = p.b02;
    b30_ = p.b30;
    p0_ = p.p0;
    p1_ = p.p1;
    algorithm_.DataFile().WriteParameters(zeroOffset_, b02_, b01_, p0_, p1_);
  }
}

bool CLldLine::RequestClearLeak(std::int32_t eventId) {
  // Only the event of the currently active leak alarm is accepted; another id, or 0, is refused.
  // The request is merely noted, and the alarm is still active when the call returns.
  if (!leak_.Active() || leak_.EventId() != eventId || eventId == 0) return false;
  clearLeakRequest_ = true;
  return true;
}

// ---- life cycle ---------------------------------------------------------------------------

void CLldLine::Init() {
  // SetHost and the configuration have to come first: without a host nothing is set up, not even
  // the timers.
  if (!host_) return;
  const int id = config_.id;
  const int kinds[] = {kTest01, kTest02, kTestCatastrophic};
  for (int kind : kinds) {
    CLldLeakTest* test = Test(kind);
    if (!test) continue;
    test->Init(kind);
    // Rows go over the defaults that test->Init has just set, so a line or kind without a row runs
    // on those defaults.
    if (auto row = host_->TestRows().Find(id, kind)) test->ApplyConfig(*row);
    if (auto limit = host_->TestLimits().Find(kind)) test->ApplyLimits(*limit);
    RestoreLastResults(*test, id, config_.createTime);
  }
  CLldLeakTest* t01 = Test(kTest01);
  CLldLeakTest* t02 = Test(kTest02);
  // A newer pass of the 0.1 test also counts for the 0.2 test and moves its due and overdue times.
  // Only the time is copied; the pass counters of the 0.2 test stay as they are.
  if (t01 && t02 && t01->Result() == kResultPassed &&
      t01->LastSuccessTime().ct > t02->LastSuccessTime().ct) {
    logMessage(LOG_PRI_INFO, "LLD %d 0.2gph test is using newest 0.1gph test time", id);
    t02->SetLastSuccessTime(t01->LastSuccessTime());
  }
  // Has to follow the loop, because Init and ApplyLimits set a threshold too and the line's own
  // limit must win.
  if (CLldLeakTest* cat = Test(kTestCatastrophic)) cat->SetThreshold(config_.catastrophicLimit);
  host_->LineData().Ensure(id);
  if (auto row = host_->LineData().Find(id)) {
    // Takes up the requests that Shutdown saved, without bits outside kRequestAll.
    requests_ = row->request & kRequestAll;
    if (requests_ & kRequestTests) requests_ |= kRequestVornTest;
  }
  algorithm_.SetLineId(id);
  algorithm_.SetFlowMeterLimits(config_.flowMeter);
  algorithm_.SetErrCounterLimit(host_->ErrCounterLimit());
  algorithm_.DataFile().Init(id);
  algorithm_.DataFile().WriteConfig(config_.sensorAddress, config_.stpOn, config_.stpOff, config_.margin,
                                    config_.stabilizedFlow, config_.catastrophicLimit, config_.stpSettle,
                                    InvalidDouble());
  for (CLldAlarm* a : {&noTest01_, &noTest02_, &result_, &malfunction_, &leak_}) a->SetSourceId(id);
  // Started before any input has come, so silence is timed from Init on.
  vornTimer_.Start(kInputTimeoutMs);
  vlldTimer_.Start(kInputTimeoutMs);
}

void CLldLine::RestoreAlarms(IEventManager* eventManager) {
  const int id = config_.id;
  for (CLldAlarm* a : {&noTest01_, &noTest02_, &result_, &malfunction_, &leak_}) {
    a->SetSourceId(id);
    a->Attach(eventManager);
  }
  LldReport report;
  // The link leads to the stored report, which knows the kind of test that raised the alarm.
  // Without a link or a readable report the kind stays as it was.
  if (leak_.Active() && leak_.Link() && SUCCEEDED(ReportById(leak_.Link(), &report))) leak_.SetKind(report.kind);
  if (malfunction_.Active()) {
    // Stands when no report can be read; it is also what ErrorOfEventCode answers for an unknown
    // code.
    int code = 5;
    if (malfunction_.Link() && SUCCEEDED(ReportById(malfunction_.Link(), &report))) {
      // The report's status holds an event code, while the alarm wants the algorithm error: status
      // 17 becomes 9.
      code = ErrorOfEventCode(report.status);
      malfunction_.SetKind(report.kind);
    }
    malfunction_.SetCode(code);
    logMessage(LOG_PRI_INFO, "LLD %d malfunction event retrieved (type = %d)", id, code);
  }
  auto blocks = [](bool b) { return b ? "" : " doesn't"; };
  const char* names[] = {"0.1gph", "0.2gph"};
  CLldLeakTest* tests[] = {Test(kTest01), Test(kTest02)};
  for (int i = 0; i < 2; ++i) {
    if (!tests[i]) continue;
    logMessage(LOG_PRI_INFO, "LLD %d %s no test alarm after %d sec, alarm%s blocks STP", id, names[i],
               tests[i]->NoTestPeriod(), blocks(tests[i]->AlarmBlocks()));
    logMessage(LOG_PRI_INFO, "LLD %d %s automatic test period %d sec, leak%s blocks STP", id, names[i],
               tests[i]->RepeatPeriod(), blocks(tests[i]->LeakBlocks()));
  }
}

void CLldLine::DetachAlarms() {
  for (CLldAlarm* a : {&noTest01_, &noTest02_, &result_, &malfunction_, &leak_}) a->Detach();
}

void CLldLine::Shutdown() {
  algorithm_.Reset();
  algorithm_.ClearRequests();
  // Needs host_, as does the save below, so Shutdown has to run before Destroy clears it.
  SetVornLineControl(kVornDeenergize);
  // Open requests are kept here for the next Init to take up.
  if (host_) host_->LineData().Save(config_.id, requests_);
  // kResultStopped keeps a shutdown apart from the kResultAborted that EnterStoppedMode uses.
  BreakPeriodicTests(kResultStopped);
  logMessage(LOG_PRI_NOTICE, "#{LLD;13;%d;%ld;%d}#", config_.id, static_cast<long>(Seconds()), catPassCount_);
  catPassCount_ = 0;
  state_ = kLineCreated;
  testType_ = 0;
}

}  // namespace zem::lld
