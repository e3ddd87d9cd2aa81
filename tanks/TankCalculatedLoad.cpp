// The tank's calculated state across restarts: CTank::LoadCalculated (at start),
// ResetCalculated and SaveCalculated (the .tmp file, then its backup .tmr).
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankCalcFile.h"
#include "tanks/TankCalculatedReset.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr std::uint32_t kStatusDown = 0x1;
constexpr std::uint32_t kStatusUnsettled = 0x2;
constexpr std::uint32_t kStatusTimedLeakTest = 0x20;
constexpr std::uint32_t kStatusCalibrationMode = 0x40;
constexpr std::uint32_t kStatusRetrieved = 0x100000;
constexpr std::uint32_t kAlarmBitsOfRunningTest = 0x8008;
constexpr std::uint32_t kReportWaitMs = 300000;
constexpr std::uint32_t kNoThermistorEvent = 0xFFFFFFFFu;
constexpr std::uint32_t kSaveBaseId = 144;
constexpr std::uint32_t kSaveStepMs = 5000;

}  // namespace

std::string CTank::CalcFolder() const { return manager_ ? manager_->TmpFilePath() : kDefaultTmpFilePath; }

// The keep flag passes straight to the record's reset; the published data then shows the reset
// values at once.
void CTank::ResetCalculated(bool keepHoldBits) {
  ResetCalculatedRecord(calculated_, static_cast<std::uint32_t>(setup_->serial), setup_->calibrationMode != 0,
                        keepHoldBits);
  // The reset has stored an empty chart in the record, and chart_ must take it over:
  // SaveCalculated copies chart_ into the record and would otherwise bring the old chart back.
  calculated_.LoadChart(&chart_);
  PublishData();
}

// The result is that of the .tmp write alone; a failed .tmr write does not show in it. A client
// copy writes nothing and gets kCalcWriteFailed.
int CTank::SaveCalculated() {
  if (IsClientCopy()) return kCalcWriteFailed;
  // The record holds only a copy of chart_, which must be brought up to date before the bytes are
  // written.
  calculated_.StoreChart(chart_);
  const std::string folder = CalcFolder();
  const std::filesystem::path tmp = CalcFilePath(folder, id_, false);
  const int result = WriteCalcFile(tmp);
  // A failed write leaves the older .tmp in place, and the load prefers it to a newer
  // .tmr: once the .tmr holds the newer record, the older .tmp goes.
  if (WriteCalcFile(CalcFilePath(folder, id_, true)) == kCalcWritten && result != kCalcWritten && !tmp.empty()) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
  }
  // The deadline restarts after a failed write too. The id spreads the tanks 5 s apart: id 1 gives
  // (1 + 144) * 5000 = 725000 ms, id 2 gives 730000 ms.
  measurement_.stateSaveDeadline.Start((static_cast<std::uint32_t>(id_) + kSaveBaseId) * kSaveStepMs);
  return result;
}

int CTank::LoadCalculated() {
  const std::string folder = CalcFolder();
  int tmpError = 0;
  int r = ReadCalcFile(CalcFilePath(folder, id_, false), &tmpError);
  int source = 1;
  int error = tmpError;
  // r is logged and returned, while d picks the reset below. With no .tmp (-1) and a .tmr of bad
  // CRC (-8), r stays -1 but d becomes -8, so the record is still reset.
  int d = r;
  if (r < 0) {
    source = 2;
    int tmrError = 0;
    const int tmr = ReadCalcFile(CalcFilePath(folder, id_, true), &tmrError);
    if (tmr < 0) {
      logMessage(LOG_PRI_WARNING, "CTank::LoadCalculated # %d %d error %d 0x%x", id_, 2, r, tmrError);
      if (r == kCalcCannotOpen) d = tmr;
    } else {
      r = d = tmr;
      error = tmrError;
    }
  }
  if (r >= 1)
    logMessage(LOG_PRI_WARNING, "CTank::LoadCalculated tank %d %d imported from version %d", id_, source, r);
  else if (r <= -1 && r >= -3)
    logMessage(LOG_PRI_WARNING, "CTank::LoadCalculated tank %d %d unable to read tmp file %d 0x%x", id_, source, r,
               error);
  else if (r < -3)
    logMessage(LOG_PRI_WARNING, "CTank::LoadCalculated id: %d %d error %d 0x%x", id_, source, r, error);

  if (r < 0) {
    // A foreign serial (-4) would also pass the second test, so it comes first: only here can the
    // hold bits survive. When neither file opens, d is -1 and no reset runs.
    if (d == kCalcForeignSerial)
      ResetCalculated((calculated_.DataStatus() & kActivityHoldBits) != 0);
    else if (d <= kCalcRecordReadFailed)
      ResetCalculated(false);
    calculated_.LoadChart(&chart_);
    conversions_.BuildStrappingChart();
  } else {
    calculated_.LoadChart(&chart_);
  }

  TankCalculatedState& c = calculated_;
  // A saved 0x21 becomes 0x22: the down bit is dropped and the unsettled bit set, whatever the
  // file held.
  std::uint32_t status = (c.DataStatus() & ~kStatusDown) | kStatusUnsettled;
  if (setup_->calibrationMode) status |= kStatusCalibrationMode;
  c.SetDataStatus(status);
  if (c.RunningMark()) {
    c.SetDataStatus(c.DataStatus() | kStatusRetrieved);
    logMessage(LOG_PRI_ERR, "CTank::LoadCalculated tmp file retrieved id: %d", id_);
  }
  c.SetLastLoad(GetClassContinueTime());
  if (c.DataStatus() & kStatusTimedLeakTest) c.SetAlarmBits(c.AlarmBits() | kAlarmBitsOfRunningTest);
  DefaultHysteresis();
  if (c.LeakAlarmTime().Value() == 0 && c.LeakAlarmOrigin() != 0) c.SetLeakAlarmTime(GetClassZEMTime().user);
  if (!setup_->calibrationMode) {
    MsDeadline wait;
    wait.Start(kReportWaitMs);
    c.SetReportProduceWait(wait);
  }
  // Both densities must be numbers to be carried over; NaN in either one starts the 1 ms update
  // deadline instead.
  if (MeterAddress(0) != kNoMeter && !std::isnan(c.LastMeasuredDensity()) && !std::isnan(c.LastBaseDensity())) {
    measurement_.productDensity = c.LastMeasuredDensity();
    measurement_.productBaseDensity = c.LastBaseDensity();
  } else {
    WindowTickDeadline due;
    due.Start(1);
    c.SetDensityUpdateDeadline(due);
  }
  if (c.ThermistorEventId() == kNoThermistorEvent) c.SetThermistorEventId(0);
  // On the reset path ResetCalculated has already published, but before the changes above, so the
  // data must go out again.
  PublishData();
  return r;
}

}  // namespace zem::tanks
