// TankCalculatedState: the calculated state of one tank, one packed little-endian record
// of 6433 bytes whose bytes are the tank's state-file format. Each section sits at a fixed
// offset and is read and written through the named accessors below; the inner fields of
// a section that no accessor names yet belong to the part of the tank inventory that owns
// it (its bytes are kept as they are).
//
// The record is copied and stored as one block; static checks keep the sections
// contiguous and the record at its size.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/TickDeadline.h"
#include "platform/time/ZemTime.h"
#include "tanks/TankConversions.h"

namespace zem::tanks {

static_assert(std::endian::native == std::endian::little, "the record is stored as the host holds it");
static_assert(sizeof(CZemTime) == 8 && std::is_trivially_copyable_v<CZemTime>);
static_assert(sizeof(ZEMTIME_CZEMTIME) == 16 && std::is_trivially_copyable_v<ZEMTIME_CZEMTIME>);
static_assert(sizeof(WindowTickDeadline) == 8 && sizeof(MsDeadline) == 8);

// A section of the record: offset and size in bytes.
struct RecordSection {
  std::size_t offset;
  std::size_t size;
};

namespace calc {
// The sections in record order.
inline constexpr RecordSection kVersion{0, 4};
inline constexpr RecordSection kSerial{4, 4};
inline constexpr RecordSection kDataStatus{8, 4};
inline constexpr RecordSection kStrappingChart{12, 782};
inline constexpr RecordSection kCalibrationStatus{794, 4};
inline constexpr RecordSection kCalibrationArea{798, 1518};
inline constexpr RecordSection kBookkeeping{2316, 20};       // five u32 words
inline constexpr RecordSection kTime2336{2336, 8};
inline constexpr RecordSection kLastTestEnd{2344, 8};
inline constexpr RecordSection kTltRequested{2352, 1};
inline constexpr RecordSection kTltFlag2353{2353, 1};
inline constexpr RecordSection kTestEndTime{2354, 8};
inline constexpr RecordSection kTltType{2362, 4};
inline constexpr RecordSection kAlarmBits{2366, 4};
inline constexpr RecordSection kLeakTestState{2370, 156};    // TimedLeakTestRecord
inline constexpr RecordSection kLastActivity{2526, 8};
inline constexpr RecordSection kInventoryRequest{2534, 1};
inline constexpr RecordSection kProbeUpTime{2535, 8};
inline constexpr RecordSection kLastDeliveryEnd{2543, 8};
inline constexpr RecordSection kLastLoad{2551, 8};
inline constexpr RecordSection kDensityUpdateDeadline{2559, 8};
inline constexpr RecordSection kDeliveryRecord{2567, 818};
inline constexpr RecordSection kAlarmStates{3385, 620};      // 10 x 62
inline constexpr RecordSection kGroupStepDeadline{4005, 8};
inline constexpr RecordSection kSalesDeliveryState{4013, 2};
inline constexpr RecordSection kCalibrationPhase{4015, 2};
inline constexpr RecordSection kReportState{4017, 2};
inline constexpr RecordSection kReportAccumulators{4019, 1833};
inline constexpr RecordSection kUnreadDeadline{5852, 8};
inline constexpr RecordSection kTheftEventId{5860, 4};
inline constexpr RecordSection kTheftReferenceVolume{5864, 8};
inline constexpr RecordSection kTheftVolume{5872, 4};
inline constexpr RecordSection kUnexpectedSaleEventId{5876, 4};
inline constexpr RecordSection kUnexpectedSaleReferenceVolume{5880, 8};
inline constexpr RecordSection kUnexpectedSaleVolume{5888, 4};
inline constexpr RecordSection kWrongDensity{5892, 32};      // 4 x i32 event ids, 4 x u32 addresses
inline constexpr RecordSection kTestVendValue{5924, 8};
inline constexpr RecordSection kRetrieved{5932, 1};          // the running mark
inline constexpr RecordSection kHoldDeadline{5933, 8};
inline constexpr RecordSection kHoldByte5941{5941, 1};
inline constexpr RecordSection kActivityHoldFlags{5942, 1};
inline constexpr RecordSection kLastMeasuredDensity{5943, 8};
inline constexpr RecordSection kLastBaseDensity{5951, 8};
inline constexpr RecordSection kThermistorEventId{5959, 4};
inline constexpr RecordSection kLeakTestPeriodMark{5963, 8};  // taken from the reserved bytes
inline constexpr RecordSection kReserved{5971, 462};

inline constexpr std::size_t kRecordSize = 6433;
inline constexpr std::size_t kRecordVersion = 6;

inline constexpr RecordSection kSections[] = {
    kVersion, kSerial, kDataStatus, kStrappingChart, kCalibrationStatus, kCalibrationArea, kBookkeeping,
    kTime2336, kLastTestEnd, kTltRequested, kTltFlag2353, kTestEndTime, kTltType, kAlarmBits, kLeakTestState,
    kLastActivity, kInventoryRequest, kProbeUpTime, kLastDeliveryEnd, kLastLoad, kDensityUpdateDeadline,
    kDeliveryRecord, kAlarmStates, kGroupStepDeadline, kSalesDeliveryState, kCalibrationPhase, kReportState,
    kReportAccumulators, kUnreadDeadline, kTheftEventId, kTheftReferenceVolume, kTheftVolume,
    kUnexpectedSaleEventId, kUnexpectedSaleReferenceVolume, kUnexpectedSaleVolume, kWrongDensity, kTestVendValue,
    kRetrieved, kHoldDeadline, kHoldByte5941, kActivityHoldFlags, kLastMeasuredDensity, kLastBaseDensity,
    kThermistorEventId, kLeakTestPeriodMark, kReserved};

// True when the sections follow each other without gap from 0 to the end.
template <std::size_t N>
constexpr bool Contiguous(const RecordSection (&s)[N], std::size_t begin, std::size_t end) {
  std::size_t at = begin;
  for (const RecordSection& section : s) {
    if (section.offset != at) return false;
    at += section.size;
  }
  return at == end;
}
static_assert(Contiguous(kSections, 0, kRecordSize));

// Strapping chart: 46 entries of {level f32, volume f64, sample count u32, flag u8}.
inline constexpr std::size_t kChartEntrySize = 17;
static_assert(kChartEntrySize * kStrappingChartEntries == kStrappingChart.size);

// The event and row ids of the bookkeeping words after the tank-down event id.
namespace tlt {
inline constexpr std::size_t kReportRowId = 2320;
inline constexpr std::size_t kTestEventId = 2324;
inline constexpr std::size_t kOverdueEventId = 2328;
inline constexpr std::size_t kLeakEventId = 2332;
static_assert(kLeakEventId + 4 == kBookkeeping.offset + kBookkeeping.size);
}  // namespace tlt

// ThresholdAlarmState: {condition u8, active u8, extreme f64, on timer, off timer,
// event id i32, started, last change}, class slot order of the set-up.
namespace alarm {
inline constexpr RecordSection kCondition{0, 1};
inline constexpr RecordSection kActive{1, 1};
inline constexpr RecordSection kExtreme{2, 8};
inline constexpr RecordSection kOnTimer{10, 8};
inline constexpr RecordSection kOffTimer{18, 8};
inline constexpr RecordSection kEventId{26, 4};
inline constexpr RecordSection kStarted{30, 16};
inline constexpr RecordSection kLastChange{46, 16};
inline constexpr std::size_t kSize = 62;
inline constexpr RecordSection kFields[] = {kCondition, kActive, kExtreme, kOnTimer,
                                            kOffTimer, kEventId, kStarted, kLastChange};
static_assert(Contiguous(kFields, 0, kSize));
static_assert(kSize * 10 == kAlarmStates.size);
}  // namespace alarm

// The calibration work area, at its record offsets: fit flag, 46 sample slots
// (CalibrationSample: level, water level, temperature, compensated sales total; a slot
// whose total is -1.0 is empty), settle deadline, pending sample, last stored count sum.
namespace calibration {
inline constexpr std::size_t kSampleSize = 32;
inline constexpr std::size_t kSlots = 46;
inline constexpr RecordSection kFitFlag{798, 2};
inline constexpr RecordSection kSampleSlots{800, kSlots * kSampleSize};
inline constexpr RecordSection kSettleDeadline{2272, 8};
inline constexpr RecordSection kPendingSample{2280, kSampleSize};
inline constexpr RecordSection kLastCountSum{2312, 4};
inline constexpr std::size_t kSalesTotalInSample = 24;
inline constexpr RecordSection kFields[] = {kFitFlag, kSampleSlots, kSettleDeadline, kPendingSample, kLastCountSum};
static_assert(Contiguous(kFields, kCalibrationArea.offset, kCalibrationArea.offset + kCalibrationArea.size));
}  // namespace calibration

// DeliveryRecord, at its record offsets.
namespace delivery {
inline constexpr std::size_t kSnapshotSize = 88;       // DeliverySnapshot: 11 x f64
inline constexpr std::size_t kKeptSnapshotSize = 96;   // a time pair and 10 x f64
inline constexpr RecordSection kTankId{2567, 4};
inline constexpr RecordSection kProductId{2571, 4};
inline constexpr RecordSection kStartTime{2575, 16};
inline constexpr RecordSection kBegin{2591, kSnapshotSize};
inline constexpr RecordSection kProvisionalEnd{2679, kSnapshotSize};
inline constexpr RecordSection kEnd{2767, kSnapshotSize};
inline constexpr RecordSection kLatestKept{2855, kKeptSnapshotSize};
inline constexpr RecordSection kOlderKept{2951, kKeptSnapshotSize};
inline constexpr RecordSection kLastSeen{3047, kKeptSnapshotSize};
inline constexpr RecordSection kRise{3143, 8};
inline constexpr RecordSection kState{3151, 4};
inline constexpr RecordSection kGroupId{3155, 4};
inline constexpr RecordSection kMemberCount{3159, 2};
inline constexpr RecordSection kRowId{3161, 4};
inline constexpr RecordSection kEventId{3165, 4};
inline constexpr RecordSection kOccurs{3169, 16};
inline constexpr RecordSection kBeginTotals{3185, 40};
inline constexpr RecordSection kEnds{3225, 16};
inline constexpr RecordSection kEndTotals{3241, 40};
inline constexpr RecordSection kDeliveredVolume{3281, 8};
inline constexpr RecordSection kDeliveredTemperature{3289, 8};
inline constexpr RecordSection kDeliveredNetVolume{3297, 8};
inline constexpr RecordSection kDeliveredWeight{3305, 8};
inline constexpr RecordSection kBookStock{3313, 40};
inline constexpr RecordSection kDeliveredDensity{3353, 8};
inline constexpr RecordSection kDeliveredSale{3361, 8};
inline constexpr RecordSection kDeliveredCompensatedSale{3369, 8};
inline constexpr RecordSection kTimer{3377, 8};
inline constexpr RecordSection kFields[] = {
    kTankId, kProductId, kStartTime, kBegin, kProvisionalEnd, kEnd, kLatestKept, kOlderKept, kLastSeen,
    kRise, kState, kGroupId, kMemberCount, kRowId, kEventId, kOccurs, kBeginTotals, kEnds, kEndTotals,
    kDeliveredVolume, kDeliveredTemperature, kDeliveredNetVolume, kDeliveredWeight, kBookStock,
    kDeliveredDensity, kDeliveredSale, kDeliveredCompensatedSale, kTimer};
static_assert(Contiguous(kFields, kDeliveryRecord.offset, kDeliveryRecord.offset + kDeliveryRecord.size));
}  // namespace delivery

// The per-tank report state, at its record offsets (the report state word first).
namespace report {
inline constexpr std::size_t kSampleSize = 72;        // ReportSample
inline constexpr std::size_t kVariancesSize = 56;     // HourVariances
inline constexpr std::size_t kPeriodRecordSize = 368;  // PeriodRecord
inline constexpr RecordSection kDeliverySeen{4019, 1};
inline constexpr RecordSection kCurrentSample{4020, kSampleSize};
inline constexpr RecordSection kPreviousSample{4092, kSampleSize};
inline constexpr RecordSection kLastHourVariances{4164, kVariancesSize};
inline constexpr RecordSection kPreviousHourVariances{4220, kVariancesSize};
inline constexpr RecordSection kDayPeriod{4276, kPeriodRecordSize};
inline constexpr RecordSection kShiftPeriod{4644, kPeriodRecordSize};
inline constexpr RecordSection kProduceWait{5012, 8};
inline constexpr RecordSection kPendingSample{5020, kSampleSize};
inline constexpr RecordSection kOlderSample{5092, 32};
inline constexpr RecordSection kLossHistory{5124, 728};
inline constexpr RecordSection kFields[] = {kDeliverySeen,    kCurrentSample, kPreviousSample, kLastHourVariances,
                                            kPreviousHourVariances, kDayPeriod,  kShiftPeriod,  kProduceWait,
                                            kPendingSample,   kOlderSample,   kLossHistory};
static_assert(Contiguous(kFields, kReportAccumulators.offset,
                         kReportAccumulators.offset + kReportAccumulators.size));
}  // namespace report
}  // namespace calc

// One set of a tank's values at a delivery boundary (DeliverySnapshot); NaN: no value.
struct DeliverySnapshot {
  double level, waterLevel, temperature, grossVolume, netVolume, waterVolume, ullage, weight, sale,
      compensatedSale, density;
};
// A kept group snapshot of the sales-based detector (a GroupSnapshot without its flags):
// `spare` stands where the snapshot has its base density and is never written.
struct KeptSnapshot {
  ZEMTIME_CZEMTIME time;
  double level, waterLevel, density, spare, temperature, waterVolume, grossVolume, netVolume, sale,
      compensatedSale;
};
// The five totals of a delivery: volume, net volume, weight, water volume, average
// temperature.
struct DeliveryTotals {
  double volume, netVolume, weight, waterVolume, temperature;
};
// Book stock: volume, temperature, net volume, base density, reference temperature.
struct BookStockValues {
  double volume, temperature, netVolume, baseDensity, referenceTemperature;
};

// One tb_tleakreport row of the timed leak test in memory (the record's section at 2370).
// NaN: no value. The first spare slot keeps the start's water level for the end row.
#pragma pack(push, 1)
struct TimedLeakTestRecord {
  std::uint32_t phase;  // 1 after the start, 2 after the end
  std::int32_t tankId, groupId, productId;
  ZEMTIME_CZEMTIME start;
  double startLevel, startVolume, startTemperature, startCompensated;
  double startWaterLevel;
  ZEMTIME_CZEMTIME end;
  double endLevel, endVolume, endTemperature, endCompensated;
  double spare;
  std::int32_t reportType, rate;
  double leakRate;
  std::uint32_t status;
  double threshold;
};
#pragma pack(pop)
static_assert(sizeof(TimedLeakTestRecord) == calc::kLeakTestState.size &&
              std::is_trivially_copyable_v<TimedLeakTestRecord>);

class TankCalculatedState {
 public:
  static constexpr std::size_t kSize = calc::kRecordSize;
  static constexpr int kAlarmStateCount = 10;
  static constexpr int kWrongDensitySlots = 4;

  // All bytes zero.
  TankCalculatedState() = default;

  // The record as stored.
  std::uint8_t* Bytes() { return bytes_.data(); }
  const std::uint8_t* Bytes() const { return bytes_.data(); }

  // A value of type T at a byte offset (T trivially copyable).
  template <class T>
  T Read(std::size_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <class T>
  void Write(std::size_t offset, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }

#define ZEM_CALC_FIELD(Name, Type, Section)                                                \
  static_assert(sizeof(Type) == calc::Section.size, #Name " does not fill its section");   \
  Type Name() const { return Read<Type>(calc::Section.offset); }                          \
  void Set##Name(const Type& v) { Write<Type>(calc::Section.offset, v); }

  ZEM_CALC_FIELD(Version, std::uint32_t, kVersion)
  ZEM_CALC_FIELD(Serial, std::uint32_t, kSerial)
  ZEM_CALC_FIELD(DataStatus, std::uint32_t, kDataStatus)
  ZEM_CALC_FIELD(CalibrationStatus, std::uint32_t, kCalibrationStatus)
  ZEM_CALC_FIELD(TimedLeakTestRequested, std::uint8_t, kTltRequested)
  // The requested or running test's TimedLeakTestType.
  ZEM_CALC_FIELD(TimedLeakTestType, std::uint32_t, kTltType)
  // The timed leak test's condition flags (TltConditionFlags).
  ZEM_CALC_FIELD(AlarmBits, std::uint32_t, kAlarmBits)
  // Continuous time of the last test that ended passed or with a leak.
  ZEM_CALC_FIELD(LastTestEnd, CZemTime, kLastTestEnd)
  // Planned end of the running test (continuous time); 0 none.
  ZEM_CALC_FIELD(TestEndTime, CZemTime, kTestEndTime)
  ZEM_CALC_FIELD(TestRecord, TimedLeakTestRecord, kLeakTestState)
  // Start of the automatic test schedule's running period (continuous time).
  ZEM_CALC_FIELD(LeakTestPeriodMark, CZemTime, kLeakTestPeriodMark)
  ZEM_CALC_FIELD(LastActivity, CZemTime, kLastActivity)
  ZEM_CALC_FIELD(InventoryRequest, std::uint8_t, kInventoryRequest)
  ZEM_CALC_FIELD(LastDeliveryEnd, CZemTime, kLastDeliveryEnd)
  ZEM_CALC_FIELD(LastLoad, CZemTime, kLastLoad)
  ZEM_CALC_FIELD(DensityUpdateDeadline, WindowTickDeadline, kDensityUpdateDeadline)
  ZEM_CALC_FIELD(GroupStepDeadline, WindowTickDeadline, kGroupStepDeadline)
  ZEM_CALC_FIELD(SalesDeliveryState, std::int16_t, kSalesDeliveryState)
  ZEM_CALC_FIELD(CalibrationPhase, std::uint16_t, kCalibrationPhase)
  ZEM_CALC_FIELD(ReportState, std::uint16_t, kReportState)
  ZEM_CALC_FIELD(TheftEventId, std::int32_t, kTheftEventId)
  ZEM_CALC_FIELD(TheftReferenceVolume, double, kTheftReferenceVolume)
  ZEM_CALC_FIELD(TheftVolume, float, kTheftVolume)
  ZEM_CALC_FIELD(UnexpectedSaleEventId, std::int32_t, kUnexpectedSaleEventId)
  ZEM_CALC_FIELD(UnexpectedSaleReferenceVolume, double, kUnexpectedSaleReferenceVolume)
  ZEM_CALC_FIELD(UnexpectedSaleVolume, float, kUnexpectedSaleVolume)
  ZEM_CALC_FIELD(TestVendValue, double, kTestVendValue)
  ZEM_CALC_FIELD(RunningMark, std::uint8_t, kRetrieved)
  ZEM_CALC_FIELD(ActivityHoldFlags, std::uint8_t, kActivityHoldFlags)
  ZEM_CALC_FIELD(LastMeasuredDensity, double, kLastMeasuredDensity)
  ZEM_CALC_FIELD(LastBaseDensity, double, kLastBaseDensity)
  ZEM_CALC_FIELD(ThermistorEventId, std::uint32_t, kThermistorEventId)
  ZEM_CALC_FIELD(ProbeUpTime, CZemTime, kProbeUpTime)
  // The leak-detected alarm's time (user time) and origin of the timed leak test.
  ZEM_CALC_FIELD(LeakAlarmTime, CZemTime, kTime2336)
  ZEM_CALC_FIELD(LeakAlarmOrigin, std::uint8_t, kTltFlag2353)
  ZEM_CALC_FIELD(UnreadDeadline, WindowTickDeadline, kUnreadDeadline)
#undef ZEM_CALC_FIELD

  // The tank-down event id: the first word of the bookkeeping section.
  std::int32_t TankDownEventId() const { return Read<std::int32_t>(calc::kBookkeeping.offset); }
  void SetTankDownEventId(std::int32_t id) { Write(calc::kBookkeeping.offset, id); }
  // The timed leak test's tb_tleakreport row id and its event ids (24, 26 overdue, 25).
  std::int32_t TestReportRowId() const { return Read<std::int32_t>(calc::tlt::kReportRowId); }
  void SetTestReportRowId(std::int32_t id) { Write(calc::tlt::kReportRowId, id); }
  std::int32_t TestEventId() const { return Read<std::int32_t>(calc::tlt::kTestEventId); }
  void SetTestEventId(std::int32_t id) { Write(calc::tlt::kTestEventId, id); }
  std::int32_t OverdueEventId() const { return Read<std::int32_t>(calc::tlt::kOverdueEventId); }
  void SetOverdueEventId(std::int32_t id) { Write(calc::tlt::kOverdueEventId, id); }
  std::int32_t LeakEventId() const { return Read<std::int32_t>(calc::tlt::kLeakEventId); }
  void SetLeakEventId(std::int32_t id) { Write(calc::tlt::kLeakEventId, id); }

  // The delivery record's fields.
#define ZEM_DELIVERY_FIELD(Name, Type, Section)                                                  \
  static_assert(sizeof(Type) == calc::delivery::Section.size, #Name " does not fill its field"); \
  Type Delivery##Name() const { return Read<Type>(calc::delivery::Section.offset); }            \
  void SetDelivery##Name(const Type& v) { Write<Type>(calc::delivery::Section.offset, v); }

  ZEM_DELIVERY_FIELD(TankId, std::int32_t, kTankId)
  ZEM_DELIVERY_FIELD(ProductId, std::int32_t, kProductId)
  ZEM_DELIVERY_FIELD(StartTime, ZEMTIME_CZEMTIME, kStartTime)
  ZEM_DELIVERY_FIELD(Rise, double, kRise)
  ZEM_DELIVERY_FIELD(State, std::int32_t, kState)
  ZEM_DELIVERY_FIELD(GroupId, std::int32_t, kGroupId)
  ZEM_DELIVERY_FIELD(MemberCount, std::uint16_t, kMemberCount)
  ZEM_DELIVERY_FIELD(RowId, std::int32_t, kRowId)
  ZEM_DELIVERY_FIELD(EventId, std::int32_t, kEventId)
  ZEM_DELIVERY_FIELD(Occurs, ZEMTIME_CZEMTIME, kOccurs)
  ZEM_DELIVERY_FIELD(Ends, ZEMTIME_CZEMTIME, kEnds)
  ZEM_DELIVERY_FIELD(DeliveredVolume, double, kDeliveredVolume)
  ZEM_DELIVERY_FIELD(DeliveredTemperature, double, kDeliveredTemperature)
  ZEM_DELIVERY_FIELD(DeliveredNetVolume, double, kDeliveredNetVolume)
  ZEM_DELIVERY_FIELD(DeliveredWeight, double, kDeliveredWeight)
  ZEM_DELIVERY_FIELD(DeliveredDensity, double, kDeliveredDensity)
  ZEM_DELIVERY_FIELD(DeliveredSale, double, kDeliveredSale)
  ZEM_DELIVERY_FIELD(DeliveredCompensatedSale, double, kDeliveredCompensatedSale)
  ZEM_DELIVERY_FIELD(Timer, MsDeadline, kTimer)
  ZEM_DELIVERY_FIELD(Begin, DeliverySnapshot, kBegin)
  ZEM_DELIVERY_FIELD(ProvisionalEnd, DeliverySnapshot, kProvisionalEnd)
  ZEM_DELIVERY_FIELD(End, DeliverySnapshot, kEnd)
  ZEM_DELIVERY_FIELD(LatestKept, KeptSnapshot, kLatestKept)
  ZEM_DELIVERY_FIELD(OlderKept, KeptSnapshot, kOlderKept)
  ZEM_DELIVERY_FIELD(LastSeen, KeptSnapshot, kLastSeen)
  ZEM_DELIVERY_FIELD(BeginTotals, DeliveryTotals, kBeginTotals)
  ZEM_DELIVERY_FIELD(EndTotals, DeliveryTotals, kEndTotals)
  ZEM_DELIVERY_FIELD(BookStock, BookStockValues, kBookStock)
#undef ZEM_DELIVERY_FIELD

  // The report state's fields that are single values.
  std::uint8_t ReportDeliverySeen() const { return Read<std::uint8_t>(calc::report::kDeliverySeen.offset); }
  void SetReportDeliverySeen(std::uint8_t v) { Write(calc::report::kDeliverySeen.offset, v); }
  MsDeadline ReportProduceWait() const { return Read<MsDeadline>(calc::report::kProduceWait.offset); }
  void SetReportProduceWait(const MsDeadline& v) { Write(calc::report::kProduceWait.offset, v); }

  // The end request of the running day (day true) or shift period: the end-requested
  // flag, the request's user id and period name (UTF-16, at most 64 characters).
  static constexpr std::size_t kPeriodNameChars = 64;
  std::uint32_t PeriodEndRequested(bool day) const { return Read<std::uint32_t>(PeriodAt(day) + 180); }
  std::int32_t PeriodRequestUser(bool day) const { return Read<std::int32_t>(PeriodAt(day) + 364); }
  std::u16string PeriodName(bool day) const;
  // Sets the flag, the user id and the name (cut at 64 characters).
  void SetPeriodRequest(bool day, std::int32_t user, const std::u16string& name);

  // The wrong-density event id and meter address of a meter slot (0..3).
  std::int32_t WrongDensityEventId(int slot) const { return Read<std::int32_t>(WrongDensityAt(slot)); }
  void SetWrongDensityEventId(int slot, std::int32_t id) { Write(WrongDensityAt(slot), id); }
  std::uint32_t WrongDensityAddress(int slot) const { return Read<std::uint32_t>(WrongDensityAt(slot) + 16); }
  void SetWrongDensityAddress(int slot, std::uint32_t a) { Write(WrongDensityAt(slot) + 16, a); }

  // One threshold alarm state (slot order of the set-up's alarm thresholds).
  class AlarmState {
   public:
    std::uint8_t Condition() const { return r_.Read<std::uint8_t>(At(calc::alarm::kCondition)); }
    void SetCondition(std::uint8_t v) { r_.Write(At(calc::alarm::kCondition), v); }
    std::uint8_t Active() const { return r_.Read<std::uint8_t>(At(calc::alarm::kActive)); }
    void SetActive(std::uint8_t v) { r_.Write(At(calc::alarm::kActive), v); }
    double Extreme() const { return r_.Read<double>(At(calc::alarm::kExtreme)); }
    void SetExtreme(double v) { r_.Write(At(calc::alarm::kExtreme), v); }
    MsDeadline OnTimer() const { return r_.Read<MsDeadline>(At(calc::alarm::kOnTimer)); }
    void SetOnTimer(const MsDeadline& v) { r_.Write(At(calc::alarm::kOnTimer), v); }
    MsDeadline OffTimer() const { return r_.Read<MsDeadline>(At(calc::alarm::kOffTimer)); }
    void SetOffTimer(const MsDeadline& v) { r_.Write(At(calc::alarm::kOffTimer), v); }
    std::int32_t EventId() const { return r_.Read<std::int32_t>(At(calc::alarm::kEventId)); }
    void SetEventId(std::int32_t v) { r_.Write(At(calc::alarm::kEventId), v); }
    ZEMTIME_CZEMTIME Started() const { return r_.Read<ZEMTIME_CZEMTIME>(At(calc::alarm::kStarted)); }
    void SetStarted(const ZEMTIME_CZEMTIME& v) { r_.Write(At(calc::alarm::kStarted), v); }
    ZEMTIME_CZEMTIME LastChange() const { return r_.Read<ZEMTIME_CZEMTIME>(At(calc::alarm::kLastChange)); }
    void SetLastChange(const ZEMTIME_CZEMTIME& v) { r_.Write(At(calc::alarm::kLastChange), v); }

   private:
    friend class TankCalculatedState;
    AlarmState(TankCalculatedState& r, int slot) : r_(r), base_(calc::kAlarmStates.offset + slot * calc::alarm::kSize) {}
    std::size_t At(const RecordSection& field) const { return base_ + field.offset; }
    TankCalculatedState& r_;
    std::size_t base_;
  };
  AlarmState Alarm(int slot) { return AlarmState(*this, slot); }

  // The strapping chart section, entry by entry.
  StrappingChartEntry ChartEntry(int i) const;
  void SetChartEntry(int i, const StrappingChartEntry& e);
  void StoreChart(const StrappingChart& chart);
  void LoadChart(StrappingChart* chart) const;

 private:
  static std::size_t PeriodAt(bool day) {
    return day ? calc::report::kDayPeriod.offset : calc::report::kShiftPeriod.offset;
  }
  static std::size_t WrongDensityAt(int slot) { return calc::kWrongDensity.offset + 4 * static_cast<std::size_t>(slot); }
  std::array<std::uint8_t, kSize> bytes_{};
};

static_assert(sizeof(TankCalculatedState) == calc::kRecordSize, "the record is packed");

}  // namespace zem::tanks
