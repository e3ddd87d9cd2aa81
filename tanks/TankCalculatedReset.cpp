/*
 * Gives a tank's calculated-state record its starting values, writing straight into its bytes by
 * section offset or accessor. One function drives the work: it clears most plain sections to zero,
 * then sets the fields whose empty value is something else, such as NaN, -1.0, a time or a started
 * deadline. Helpers do the same for the delivery, alarm and calibration parts. The record's
 * earlier content matters in two ways: DataStatus may keep its hold bits, and bytes that no step
 * writes stay as they were.
 */
#include "tanks/TankCalculatedReset.h"

#include <cstring>

#include "common/WorkerThread.h"

namespace zem::tanks {

namespace {

constexpr std::uint32_t kRecordUnsettled = 0x2;
constexpr std::uint32_t kRecordCalibrationMode = 0x40;
constexpr std::size_t kDeliverySnapshotValues = 11;
constexpr std::size_t kKeptSnapshotValues = 10;
constexpr std::size_t kKeptSnapshotSpare = 3;   // never written by the detector: kept
constexpr std::size_t kDeliveryTotals = 5;
constexpr std::uint32_t kGroupStepFirstMs = 30000;

void Fill(TankCalculatedState& r, const RecordSection& s, std::uint8_t byte) {
  std::memset(r.Bytes() + s.offset, byte, s.size);
}

// Writes count doubles 8 bytes apart, with no check against the section's size: 11 values from
// 2591 end at 2678, just before the next snapshot.
void NoValues(TankCalculatedState& r, std::size_t offset, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) r.Write(offset + 8 * i, InvalidDouble());
}

WindowTickDeadline Started(std::uint32_t ms) {
  WindowTickDeadline d;
  d.Start(ms);
  return d;
}

// Tank id, product id, rise, member count and the two delivered sale values are not written here
// and keep what the record held, as do the times of the three kept snapshots.
void ResetDelivery(TankCalculatedState& r, const ZEMTIME_CZEMTIME& now) {
  namespace d = calc::delivery;
  r.SetDeliveryStartTime(now);
  for (const RecordSection& s : {d::kBegin, d::kProvisionalEnd, d::kEnd}) NoValues(r, s.offset, kDeliverySnapshotValues);
  for (const RecordSection& s : {d::kLatestKept, d::kOlderKept, d::kLastSeen}) {
    // The values follow a 16-byte time pair: for the section at 2855 they start at 2871, and the
    // skipped index 3 is bytes 2895 to 2902.
    const std::size_t values = s.offset + sizeof(ZEMTIME_CZEMTIME);
    for (std::size_t i = 0; i < kKeptSnapshotValues; ++i)
      if (i != kKeptSnapshotSpare) r.Write(values + 8 * i, InvalidDouble());
  }
  r.SetDeliveryState(0);
  r.SetDeliveryGroupId(0);
  r.SetDeliveryRowId(0);
  r.SetDeliveryEventId(0);
  r.SetDeliveryOccurs(now);
  NoValues(r, d::kBeginTotals.offset, kDeliveryTotals);
  r.SetDeliveryEnds(now);
  NoValues(r, d::kEndTotals.offset, kDeliveryTotals);
  for (const RecordSection& s : {d::kDeliveredVolume, d::kDeliveredTemperature, d::kDeliveredNetVolume,
                                 d::kDeliveredWeight, d::kDeliveredDensity})
    r.Write(s.offset, InvalidDouble());
  NoValues(r, d::kBookStock.offset, kDeliveryTotals);
  MsDeadline timer;
  timer.Start(0);
  r.SetDeliveryTimer(timer);
}

void ResetEventRecords(TankCalculatedState& r, const ZEMTIME_CZEMTIME& now) {
  for (int slot = 0; slot < TankCalculatedState::kAlarmStateCount; ++slot) {
    // The accessor object refers to the record, so its setters change the record directly and
    // nothing has to be stored back.
    TankCalculatedState::AlarmState a = r.Alarm(slot);
    a.SetCondition(0);
    a.SetActive(0);
    a.SetExtreme(InvalidDouble());
    a.SetOnTimer({});
    a.SetOffTimer({});
    a.SetEventId(0);
    a.SetStarted(now);
    a.SetLastChange(now);
  }
}

// ResetCalibration: status 0, phase 0, fit flag 0, every sample slot empty, count sum -1.
void ResetCalibrationMachine(TankCalculatedState& r) {
  namespace c = calc::calibration;
  // The area covers bytes 798 to 2315 only; status (794) and phase (4015) lie outside it and are
  // set on their own.
  Fill(r, calc::kCalibrationArea, 0);
  r.SetCalibrationStatus(0);
  r.SetCalibrationPhase(0);
  // This must follow the zero fill, since a slot counts as empty by a total of -1.0, not 0. Slot 0
  // has its total at 800 + 24 = 824, slot 1 at 856.
  for (std::size_t slot = 0; slot < c::kSlots; ++slot)
    r.Write(c::kSampleSlots.offset + slot * c::kSampleSize + c::kSalesTotalInSample, -1.0);
  r.Write<std::int32_t>(c::kLastCountSum.offset, -1);
}

}  // namespace

void ResetCalculatedRecord(TankCalculatedState& r, std::uint32_t serial, bool calibrationMode, bool keep) {
  // One clock reading serves the delivery record and all alarm slots, so their times agree.
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  r.SetVersion(calc::kRecordVersion);
  r.SetSerial(serial);

  StrappingChart notBuilt;
  for (StrappingChartEntry& e : notBuilt.entry) e = {};
  notBuilt.MarkNotBuilt();
  r.StoreChart(notBuilt);

  for (const RecordSection& s : {calc::kBookkeeping, calc::kTime2336, calc::kLastTestEnd, calc::kTltRequested,
                                 calc::kTltFlag2353, calc::kTestEndTime, calc::kTltType, calc::kAlarmBits,
                                 calc::kInventoryRequest, calc::kProbeUpTime, calc::kLastDeliveryEnd, calc::kLastLoad,
                                 calc::kSalesDeliveryState, calc::kReportState, calc::kReportAccumulators,
                                 calc::kTheftEventId, calc::kTheftReferenceVolume, calc::kTheftVolume,
                                 calc::kUnexpectedSaleEventId, calc::kUnexpectedSaleVolume, calc::kWrongDensity,
                                 calc::kThermistorEventId, calc::kLeakTestPeriodMark})
    Fill(r, s, 0);
  // Last activity is set one second ahead of the continuous clock.
  r.SetLastActivity(CZemTime(GetClassContinueTime().Value() + kZemTimeUnitsPerSecond));
  ResetDelivery(r, now);
  ResetEventRecords(r, now);
  r.SetGroupStepDeadline(Started(kGroupStepFirstMs));
  r.SetUnexpectedSaleReferenceVolume(-1.0);
  r.SetTestVendValue(InvalidDouble());
  r.SetLastMeasuredDensity(InvalidDouble());
  r.SetLastBaseDensity(InvalidDouble());
  Fill(r, calc::kReserved, 0xFF);

  if (keep) {
    // The old status must still be in the record here. For example, 0x600021 is cut to 0x600000
    // and ends as 0x600002, or 0x600042 in calibration mode.
    r.SetDataStatus(r.DataStatus() & kActivityHoldBits);
  } else {
    r.SetDataStatus(0);
    for (const RecordSection& s : {calc::kHoldDeadline, calc::kHoldByte5941, calc::kActivityHoldFlags}) Fill(r, s, 0);
  }
  r.SetDataStatus(r.DataStatus() | kRecordUnsettled | (calibrationMode ? kRecordCalibrationMode : 0));
  r.SetDensityUpdateDeadline(Started(1));
  r.SetUnreadDeadline(Started(0));
  ResetCalibrationMachine(r);
}

}  // namespace zem::tanks
