// CTank's ITank members: the getters over this object's records (a client copy's
// snapshot), and the live operations and commands that reach the live tank.
#include <cmath>
#include <limits>

#include "common/ComErrorHook.h"
#include "tanks/Tank.h"
#include "tanks/TankManager.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {

namespace {

// Both widths are needed because Indexed deduces its type from the output pointer and the fallback
// value together, and the two must agree exactly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t kTankDown = 0x1;
constexpr std::uint32_t kLeakTestRunning = 0x20;

template <class T, class V>
HRESULT Out(T* p, V value, HRESULT hr = S_OK) {
  // The null test must come before the store; a getter built on Out therefore answers E_POINTER
  // and writes nothing.
  if (!p) return E_POINTER;
  *p = static_cast<T>(value);
  return hr;
}

// Rule I: inside 0..limit-1 the value, outside `outside` with E_FAIL.
template <class T, class F>
HRESULT Indexed(T* p, std::int32_t idx, int limit, T outside, F&& value) {
  if (!p) return E_POINTER;
  // The index is tested while still signed; after the cast to size_t a -1 would be a huge
  // position. The callable runs only past this test, so the lambdas passed in can index their
  // arrays without checks of their own.
  if (idx < 0 || idx >= limit) {
    *p = outside;
    return E_FAIL;
  }
  *p = value(static_cast<std::size_t>(idx));
  return S_OK;
}

HRESULT OutText(com::Bstr* p, const std::string& text) {
  if (!p) return E_POINTER;
  *p = text.empty() ? com::Bstr() : com::Bstr(text);
  return S_OK;
}

}  // namespace

// ---- header values (K) -------------------------------------------------------------------

// A copy whose live tank was released may outlive its manager: it reads without the lock.
#define ZEM_UNDER_LIST_LOCK(expr)               \
  if (!pVal) return E_POINTER;                  \
  if (manager_ && !source_->Released()) {       \
    CTankManager::TankListLock lock(*manager_); \
    *pVal = (expr);                             \
  } else {                                      \
    *pVal = (expr);                             \
  }                                             \
  return S_OK

// The null test comes before the lock is taken. With a manager set, source_ is dereferenced at
// once, so it must be set whenever manager_ is; a live tank has itself as source_.
HRESULT CTank::get_Id(std::int32_t* pVal) { ZEM_UNDER_LIST_LOCK(id_); }
HRESULT CTank::get_Address(std::uint32_t* pVal) { ZEM_UNDER_LIST_LOCK(address_); }
HRESULT CTank::get_ConfSerialize(std::uint32_t* pVal) {
  // The cast keeps the serial modulo 2^32, so -1 would be returned as 4294967295.
  ZEM_UNDER_LIST_LOCK(static_cast<std::uint32_t>(setup_->serial));
}
#undef ZEM_UNDER_LIST_LOCK

// ---- set-up values (S) -------------------------------------------------------------------

HRESULT CTank::get_ConfGroupId(std::int32_t* pVal) { return Out(pVal, setup_->group); }
// This and the other set-up getters read through setup_ with neither a lock nor a null test, so
// setup_ must be in place before a client can call them.
HRESULT CTank::get_ConfName(com::Bstr* pVal) { return OutText(pVal, setup_->name); }
HRESULT CTank::get_ConfProductId(std::uint32_t* pVal) { return Out(pVal, setup_->product); }
HRESULT CTank::get_ConfProductName(com::Bstr* pVal) { return OutText(pVal, setup_->productName); }
HRESULT CTank::get_ConfUseBottomThermistor(std::int32_t* pVal) { return Out(pVal, setup_->useBottomThermistor); }
HRESULT CTank::get_ConfWaterFloatType(std::int32_t* pVal) { return Out(pVal, setup_->waterFloatType); }
// The value is calibrationMode as stored, not reduced to 0 or 1.
HRESULT CTank::get_ConfUsePumpData(std::int32_t* pVal) { return Out(pVal, setup_->calibrationMode); }
HRESULT CTank::get_ConfProductOffset(double* pVal) { return Out(pVal, setup_->productOffset); }
HRESULT CTank::get_ConfWaterOffset(double* pVal) { return Out(pVal, setup_->waterOffset); }
HRESULT CTank::get_ConfEnteredProductDensity(double* pVal) { return Out(pVal, setup_->productDensity); }
HRESULT CTank::get_ConfDensityTemperature(double* pVal) { return Out(pVal, setup_->densityTemperature); }
HRESULT CTank::get_ConfGlassHydrometer(std::int32_t* pVal) { return Out(pVal, setup_->glassHydrometer); }
HRESULT CTank::get_ConfShape(std::int32_t* pVal) { return Out(pVal, setup_->shape); }
HRESULT CTank::get_ConfDiameter(double* pVal) { return Out(pVal, setup_->diameter); }
HRESULT CTank::get_ConfMaxVolume(double* pVal) { return Out(pVal, setup_->maxVolume); }
HRESULT CTank::get_ConfSafeVolume(double* pVal) { return Out(pVal, setup_->safeVolume); }
HRESULT CTank::get_ConfEndsRadius(double* pVal) { return Out(pVal, setup_->endsRadius); }
HRESULT CTank::get_ConfCorrectionTableLevel(std::int32_t Idx, float* pVal) {
  // The limit is the capacity of the table, not the number of nodes in use: an index inside it
  // returns whatever the slot holds with S_OK. The fallback must be the float NaN to match pVal.
  return Indexed(pVal, Idx, kMaxCorrectionNodes, kNaNf,
                 [&](std::size_t i) { return setup_->correctionTable[i].level; });
}
HRESULT CTank::get_ConfCorrectionTableVolume(std::int32_t Idx, double* pVal) {
  // The same index as in get_ConfCorrectionTableLevel gives the volume of the same node, here as a
  // double.
  return Indexed(pVal, Idx, kMaxCorrectionNodes, kNaN,
                 [&](std::size_t i) { return setup_->correctionTable[i].tableVolume; });
}
HRESULT CTank::get_ConfMinDeliveryThreshold(double* pVal) { return Out(pVal, setup_->minDeliveryThreshold); }
HRESULT CTank::get_ConfEndDeliveryThreshold(double* pVal) { return Out(pVal, setup_->endDeliveryThreshold); }
HRESULT CTank::get_ConfStableDeliveryTimer(std::int16_t* pVal) { return Out(pVal, setup_->stableDeliveryTimer); }
HRESULT CTank::get_ConfUnstableDeliveryTimer(std::int16_t* pVal) { return Out(pVal, setup_->unstableDeliveryTimer); }
HRESULT CTank::get_ConfTimedLeakTestVolumePercent(double* pVal) { return Out(pVal, setup_->timedLeakTestVolume); }
HRESULT CTank::get_ConfAutoTimedLeakTestType(std::int32_t* pVal) { return Out(pVal, setup_->autoTestType); }
HRESULT CTank::get_ConfVolumetricTimedLeakTestVolumePercent(double* pVal) {
  return Out(pVal, setup_->volumetricLeakTestVolume);
}
HRESULT CTank::get_ConfTimedLeakTestDuration(std::int16_t* pVal) { return Out(pVal, setup_->timedLeakTestDuration); }
HRESULT CTank::get_ConfVolumetricTimedLeakTestDuration(std::int16_t* pVal) {
  return Out(pVal, setup_->volumetricLeakTestDuration);
}
HRESULT CTank::get_ConfAutoTimedLeakTestDuration(std::int16_t* pVal) { return Out(pVal, setup_->autoTestDuration); }
HRESULT CTank::get_ConfAutoTimedLeakTestVolumePercent(double* pVal) { return Out(pVal, setup_->autoTestVolume); }
HRESULT CTank::get_ConfTankExpansionCoefficient(double* pVal) { return Out(pVal, setup_->expansionCoefficient); }
// Passes referenceChart on unchanged, so callers should not expect just 0 or 1.
HRESULT CTank::get_ConfUseTheoreticalChart(std::int32_t* pVal) { return Out(pVal, setup_->referenceChart); }
HRESULT CTank::get_ConfDensityAddress(std::int32_t Idx, std::uint32_t* pVal) {
  // The fallback is written 0u because a plain 0 would be deduced as int and conflict with the
  // unsigned output type.
  return Indexed(pVal, Idx, kDensityReadingSlots, 0u, [&](std::size_t i) { return MeterAddress(static_cast<int>(i)); });
}

// ---- measured values (D: NaN while the snapshot says the tank is down) -------------------

#define ZEM_DOWN_RULE(expr)                                       \
  if (!pVal) return E_POINTER;                                    \
  *pVal = (calculated_.DataStatus() & kTankDown) ? kNaN : (expr); \
  return S_OK

// The status itself is exempt from the down rule, so a client can read it to learn why the
// measured values are NaN.
HRESULT CTank::get_DataStatus(std::uint32_t* pVal) { return Out(pVal, calculated_.DataStatus()); }
// A down tank still answers S_OK, here and in the getters sharing the macro, so a caller must test
// the value for NaN and not rely on the HRESULT. The expression is not evaluated while the down
// bit is set.
HRESULT CTank::get_DataProductLevel(double* pVal) { ZEM_DOWN_RULE(measurement_.productLevel); }
HRESULT CTank::get_DataFineProductLevel(double* pVal) { ZEM_DOWN_RULE(measurement_.fineProductLevel); }
HRESULT CTank::get_DataWaterLevel(double* pVal) { ZEM_DOWN_RULE(measurement_.waterLevel); }
// Densities are kept in the form the conversions work with and turned into the published form on
// each read; the stored value is not changed.
HRESULT CTank::get_DataProductDensity(double* pVal) {
  ZEM_DOWN_RULE(conversions_.PublishedDensity(measurement_.productDensity));
}
HRESULT CTank::get_DataAverageTemperature(double* pVal) { ZEM_DOWN_RULE(measurement_.averageTemperature); }
HRESULT CTank::get_DataGrossTankVolume(double* pVal) { ZEM_DOWN_RULE(measurement_.grossTankVolume); }
HRESULT CTank::get_DataWaterVolume(double* pVal) { ZEM_DOWN_RULE(measurement_.waterVolume); }
HRESULT CTank::get_DataGrossProductVolume(double* pVal) { ZEM_DOWN_RULE(measurement_.grossProductVolume); }
HRESULT CTank::get_DataNetTankVolume(double* pVal) { ZEM_DOWN_RULE(measurement_.netTankVolume); }
HRESULT CTank::get_DataNetProductVolume(double* pVal) { ZEM_DOWN_RULE(measurement_.netProductVolume); }
HRESULT CTank::get_DataProductWeight(double* pVal) { ZEM_DOWN_RULE(measurement_.productWeight); }
HRESULT CTank::get_DataUllage(double* pVal) { ZEM_DOWN_RULE(measurement_.ullage); }
HRESULT CTank::get_DataProductBaseDensity(double* pVal) {
  ZEM_DOWN_RULE(conversions_.PublishedDensity(measurement_.productBaseDensity));
}
HRESULT CTank::get_DataMeasuredDensity(double* pVal) {
  ZEM_DOWN_RULE(conversions_.PublishedDensity(measurement_.measuredDensity));
}
// The correction to base density has to come before PublishedDensity, since it works on the stored
// form. It uses the average temperature, and an unknown measured density gives NaN without running
// either conversion.
HRESULT CTank::get_DataMeasuredBaseDensity(double* pVal) {
  const double measured = measurement_.measuredDensity;
  ZEM_DOWN_RULE(std::isnan(measured) ? kNaN
                                     : conversions_.PublishedDensity(conversions_.BaseDensityFromDensity(
                                           measured, measurement_.averageTemperature)));
}
HRESULT CTank::get_DataLinearTemperatureFactor(double* pVal) { ZEM_DOWN_RULE(measurement_.linearTemperatureFactor); }
// Negative levels are cut to zero: -3.0 gives 0.0 and 12.5 stays 12.5. An unknown level also gives
// 0.0, because NaN > 0.0 is false, so NaN appears here only for a down tank; get_DataWaterLevel
// keeps the difference.
HRESULT CTank::get_DataWaterLevelPositive(double* pVal) {
  const double level = measurement_.waterLevel;
  ZEM_DOWN_RULE(level > 0.0 ? level : 0.0);
}
HRESULT CTank::get_DataMeasuredAefDensity(double* pVal) { ZEM_DOWN_RULE(measurement_.measuredAefDensity); }
// The stored value goes through DensityFromKgPerM3 before the base-density step and back through
// DensityToKgPerM3 after it, so the result is in the same unit as get_DataMeasuredAefDensity. The
// correction uses aefTemperature, not the tank's average temperature.
HRESULT CTank::get_DataMeasuredAefBaseDensity(double* pVal) {
  const double aef = measurement_.measuredAefDensity;
  ZEM_DOWN_RULE(std::isnan(aef) ? kNaN
                                : conversions_.DensityToKgPerM3(conversions_.BaseDensityFromDensity(
                                      conversions_.DensityFromKgPerM3(aef), measurement_.aefTemperature)));
}
#undef ZEM_DOWN_RULE

HRESULT CTank::get_DataTemperature(std::int32_t Idx, double* pVal) {
  // The down rule is applied before the index check, so a down tank answers NaN with S_OK even for
  // an index out of range; otherwise such an index gives NaN with E_FAIL. A null pVal falls
  // through to Indexed, which returns E_POINTER.
  if (pVal && (calculated_.DataStatus() & kTankDown)) return Out(pVal, kNaN);
  return Indexed(pVal, Idx, kThermistors, kNaN, [&](std::size_t i) { return measurement_.temperature[i]; });
}
// No down rule here: the positions stay readable while the tank is down.
HRESULT CTank::get_DataThermistorPosition(std::int32_t Idx, double* pVal) {
  return Indexed(pVal, Idx, kThermistors, kNaN, [&](std::size_t i) { return measurement_.thermistorPosition[i]; });
}

// ---- statuses, counters, times -----------------------------------------------------------

HRESULT CTank::get_DataTemperatureMeasureTime(std::uint32_t* pVal) {
  return Out(pVal, measurement_.temperatureMeasureTime);
}
// The measure times, statuses and error counts are passed on as stored even while the down bit is
// set, so they may describe an earlier measurement.
HRESULT CTank::get_DataProductMeasureTime(std::uint32_t* pVal) { return Out(pVal, measurement_.productMeasureTime); }
HRESULT CTank::get_DataWaterMeasureTime(std::uint32_t* pVal) { return Out(pVal, measurement_.waterMeasureTime); }
// Unlike the other temperatures, this one ignores the down bit and returns the stored number.
HRESULT CTank::get_DataBaseTemperature(double* pVal) { return Out(pVal, measurement_.baseTemperature); }
HRESULT CTank::get_DataNumberOfFloat(std::int16_t* pVal) { return Out(pVal, measurement_.numberOfFloats); }
HRESULT CTank::get_DataNumberOfThermistor(std::int16_t* pVal) { return Out(pVal, measurement_.numberOfThermistors); }
HRESULT CTank::get_DataStaticStatus(std::uint32_t* pVal) { return Out(pVal, measurement_.staticStatus); }
HRESULT CTank::get_DataProductStatus(std::uint32_t* pVal) { return Out(pVal, measurement_.productStatus); }
HRESULT CTank::get_DataWaterStatus(std::uint32_t* pVal) { return Out(pVal, measurement_.waterStatus); }
HRESULT CTank::get_DataTemperatureStatus(std::uint32_t* pVal) { return Out(pVal, measurement_.temperatureStatus); }
HRESULT CTank::get_DataProductErrCount(std::uint32_t* pVal) { return Out(pVal, measurement_.productErrCount); }
HRESULT CTank::get_DataWaterErrCount(std::uint32_t* pVal) { return Out(pVal, measurement_.waterErrCount); }
HRESULT CTank::get_DataTemperatureErrCount(std::uint32_t* pVal) { return Out(pVal, measurement_.temperatureErrCount); }
// The down rule does not apply to the totals; NaN means that the total itself is unknown.
// SetSalesTotals writes the group's whole total into each member, so adding up the members of a
// group would count it several times.
HRESULT CTank::get_DataSales(double* pVal) { return Out(pVal, measurement_.sales); }
HRESULT CTank::get_DataSalesCompensated(double* pVal) { return Out(pVal, measurement_.salesCompensated); }
HRESULT CTank::get_Capability(std::int32_t* pVal) {
  // Masking off the top bit keeps the signed result from being negative: 0x80000005 is returned as
  // 5.
  return Out(pVal, static_cast<std::int32_t>(measurement_.capability & 0x7FFFFFFFu));
}
HRESULT CTank::get_DataCalibrationStatus(std::uint32_t* pVal) { return Out(pVal, calculated_.CalibrationStatus()); }
HRESULT CTank::get_DataTLTType(std::uint32_t* pVal) {
  // A requested test counts as well as a running one. When neither holds, the answer is 0 whatever
  // type is still stored.
  const bool active = (calculated_.DataStatus() & kLeakTestRunning) || calculated_.TimedLeakTestRequested();
  return Out(pVal, active ? calculated_.TimedLeakTestType() : 0u);
}
HRESULT CTank::get_DataReconciliationStatus(std::uint32_t* pVal) {
  std::uint32_t bits = 0;
  for (int k = 0; k < kReconciliationEvents; ++k)
    if (measurement_.reconciliation[static_cast<std::size_t>(k)].eventId != 0) bits |= 1u << k;
  // Bit 6 reports the unexpected sale: with event 0 also present the result is 0x1 | 0x40 = 0x41.
  // It stays distinct from the loop's bits only while kReconciliationEvents is at most 6.
  if (calculated_.UnexpectedSaleEventId() != 0) bits |= 0x40;
  return Out(pVal, bits);
}
HRESULT CTank::get_TestVendValue(double* pVal) { return Out(pVal, calculated_.TestVendValue()); }

// ---- density slots (I by index 0..4, A by meter address) ---------------------------------

double CTank::SlotDensityValue(int slot) {
  const double value = measurement_.densityMeter[static_cast<std::size_t>(slot)].value;
  // The reference slot's value goes to PublishedDensity as stored, while the other slots first
  // pass through DensityFromKgPerM3.
  if (slot == kReferenceMeterSlot) return conversions_.PublishedDensity(value);
  return conversions_.PublishedDensity(conversions_.DensityFromKgPerM3(value));
}

// The slot number is not checked here; BySlot and ByAddress do that before calling. The reference
// slot is corrected with aefTemperature and put back through DensityToKgPerM3, so that
// PublishedDensity gets it in the same form as in SlotDensityValue. The other slots use the
// average temperature and stay in the converted form.
double CTank::SlotDensityBaseValue(int slot) {
  const double value = conversions_.DensityFromKgPerM3(measurement_.densityMeter[static_cast<std::size_t>(slot)].value);
  if (slot == kReferenceMeterSlot)
    return conversions_.PublishedDensity(
        conversions_.DensityToKgPerM3(conversions_.BaseDensityFromDensity(value, measurement_.aefTemperature)));
  return conversions_.PublishedDensity(conversions_.BaseDensityFromDensity(value, measurement_.averageTemperature));
}

template <class T, class F>
HRESULT CTank::BySlot(T* pVal, std::int32_t idx, F&& value) {
  // The fallback is T{}, so an index out of range gives 0 with E_FAIL for densities, levels and
  // temperatures too, not NaN. Callers have to check the HRESULT to tell this from a real zero.
  return Indexed(pVal, idx, kDensityReadingSlots, T{},
                 [&](std::size_t i) { return static_cast<T>(value(static_cast<int>(i))); });
}

template <class T, class F>
HRESULT CTank::ByAddress(T* pVal, std::uint32_t address, F&& value) {
  if (!pVal) return E_POINTER;
  const int slot = DensitySlotOf(address);
  // A negative slot means that no slot has this address; the result is then zero with E_FAIL, the
  // same answer BySlot gives for a bad index.
  if (slot < 0) {
    *pVal = T{};
    return E_FAIL;
  }
  *pVal = static_cast<T>(value(slot));
  return S_OK;
}

// There is no range check, and the reference points into measurement_. Call it only with a slot
// that has already been validated, as the lambdas below do.
const DensityMeterReading& CTank::Slot(int slot) const {
  return measurement_.densityMeter[static_cast<std::size_t>(slot)];
}

HRESULT CTank::get_DataDensityMeasureTime(std::int32_t Idx, std::uint32_t* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).measureTime; });
}
// The density slot getters do not look at the down bit, so a value can be returned here while
// get_DataProductDensity gives NaN.
HRESULT CTank::get_DataDensityValue(std::int32_t Idx, double* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return SlotDensityValue(s); });
}
// This returns checkStatus, a separate field from the status that get_DataDensityStatus returns.
HRESULT CTank::get_DataDensityStatusEx(std::int32_t Idx, std::uint32_t* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).checkStatus; });
}
HRESULT CTank::get_DataDensityBaseValue(std::int32_t Idx, double* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return SlotDensityBaseValue(s); });
}
HRESULT CTank::get_DataDensityStatus(std::int32_t Idx, std::uint32_t* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).status; });
}
HRESULT CTank::get_DataDensityErrCount(std::int32_t Idx, std::uint32_t* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).errCount; });
}
HRESULT CTank::get_DataDensityLevel(std::int32_t Idx, double* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).level; });
}
HRESULT CTank::get_DataDensityTemperature(std::int32_t Idx, double* pVal) {
  return BySlot(pVal, Idx, [&](int s) { return Slot(s).temperature; });
}
// The by-address getters share the value helpers with the by-index ones, so both routes give the
// same number for the same slot.
HRESULT CTank::get_DataDensityValueByAddress(std::uint32_t Address, double* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return SlotDensityValue(s); });
}
HRESULT CTank::get_DataDensityMeasureTimeByAddress(std::uint32_t Address, std::uint32_t* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return Slot(s).measureTime; });
}
HRESULT CTank::get_DataDensityStatusExByAddress(std::uint32_t Address, std::uint32_t* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return Slot(s).checkStatus; });
}
HRESULT CTank::get_DataDensityBaseValueByAddress(std::uint32_t Address, double* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return SlotDensityBaseValue(s); });
}
HRESULT CTank::get_DataDensityLevelByAddress(std::uint32_t Address, double* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return Slot(s).level; });
}
HRESULT CTank::get_DataDensityTemperatureByAddress(std::uint32_t Address, double* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return Slot(s).temperature; });
}
HRESULT CTank::get_DataDensityStatusByAddress(std::uint32_t Address, std::uint32_t* pVal) {
  return ByAddress(pVal, Address, [&](int s) { return Slot(s).status; });
}
HRESULT CTank::get_DataDensityIdByAddress(std::uint32_t Address, std::int32_t* pVal) {
  // ByAddress is bypassed on purpose of the result: an unknown address is not an error here, but
  // comes back as the negative slot number with S_OK.
  return Out(pVal, DensitySlotOf(Address));
}

// ---- live operations (L) -----------------------------------------------------------------

HRESULT CTank::LiveConversion(double* pVal, double (TankConversions::*convert)(double), double value) {
  // The output is set to NaN before the live tank is reached, so a call that fails on the way
  // leaves NaN and not the caller's old value.
  if (!pVal) return E_POINTER;
  *pVal = kNaN;
  return OnLiveTank([&](CTank& live) {
    *pVal = (live.conversions_.*convert)(value);
    return S_OK;
  });
}

// The four level and volume conversions differ only in the member function they pass, so their
// null, failure and NaN handling lives in LiveConversion.
HRESULT CTank::Level2Volume(double Level, double* pVal) {
  return LiveConversion(pVal, &TankConversions::Level2Volume, Level);
}
HRESULT CTank::Volume2Level(double Volume, double* pVal) {
  return LiveConversion(pVal, &TankConversions::Volume2Level, Volume);
}
HRESULT CTank::Level2VolumeStrapping(double Level, double* pVal) {
  return LiveConversion(pVal, &TankConversions::Level2VolumeStrapping, Level);
}
HRESULT CTank::Level2VolumeReference(double Level, double* pVal) {
  return LiveConversion(pVal, &TankConversions::Level2VolumeReference, Level);
}

HRESULT CTank::Volume2NetVolume(double Volume, double Temperature, double Density, double* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = kNaN;
  return OnLiveTank([&](CTank& live) {
    // A live tank is its own source. Any other object is refused with E_FAIL, and pVal keeps its
    // NaN.
    if (live.IsClientCopy() || live.source_ != &live) return E_FAIL;
    // NaN asks for the live average temperature; 0 is taken as a real temperature.
    const double temperature = std::isnan(Temperature) ? live.measurement_.averageTemperature : Temperature;
    // For the density both NaN and 0 ask for the live base density, since 0 cannot be a real
    // density.
    const double density = (std::isnan(Density) || Density == 0.0) ? live.measurement_.productBaseDensity : Density;
    TankConversions& c = live.conversions_;
    // The live values used as fallback may be NaN themselves, hence this test after the choice.
    // The density must also lead to the same correction method as the configured base density; one
    // whose product class selects another method is refused with E_INVALIDARG, and pVal stays NaN.
    if (std::isnan(temperature) || std::isnan(density) ||
        CorrectionMethod(c.ProductClass(density)) !=
            CorrectionMethod(c.ProductClass(c.Density().configuredBaseDensity)))
      return E_INVALIDARG;
    *pVal = c.NetVolume(Volume, temperature, density);
    return S_OK;
  });
}

HRESULT CTank::DataUpdate() {
  // A live tank already holds the current records, so there is nothing to take and the call
  // succeeds.
  if (!IsClientCopy() || source_ == this) return S_OK;
  return OnLiveTank([this](CTank& live) {
    // Set-up, measurement, calculated state and chart are taken in one step on the live tank,
    // followed by the header, so that the copy's getters show one consistent state. Until the next
    // call they keep returning these values.
    TakeRecords(*live.setup_, live.measurement_, live.calculated_, &live.chart_);
    TakeHeader(live);
    return S_OK;
  });
}

HRESULT CTank::SaveTankInventory() {
  // This only makes the request and returns its result; SaveTankInventoryWait also stores the row
  // before it returns.
  return OnLiveTank([](CTank& live) { return live.RequestInventory(); });
}

// The outcome goes in pVal: a row not stored, also for a copy whose live tank was
// released, is E_FAIL there, and the call itself succeeds.
HRESULT CTank::SaveTankInventoryWait(std::uint32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<std::uint32_t>(E_FAIL);
  // The returned HRESULT is dropped because pVal already holds E_FAIL, which stands for each path
  // that does not reach a stored row.
  OnLiveTank([&](CTank& live) {
    if (FAILED(live.RequestInventory())) return E_FAIL;
    // StoreInventory answers 0 for a stored row, and only then does 0 replace the preset E_FAIL.
    if (live.StoreInventory() == 0) *pVal = 0;
    return S_OK;
  });
  return S_OK;
}

// ---- the timed leak test (the live tank; the writer rule names the caller) ----------------

HRESULT CTank::RunTimedLeakTest(std::int32_t Type) {
  // The writer rule is checked before the live tank is reached, so a refused caller gets
  // E_ACCESSDENIED whatever the state of the tank.
  if (!CTankManager::AllowWriter("ITank::RunTimedLeakTest")) return E_ACCESSDENIED;
  return OnLiveTank([&](CTank& live) {
    // The tanks:: prefix is needed: inside the class the bare name would find this member function
    // instead of the free function. A live tank without a manager gives E_FAIL.
    return live.manager_ ? tanks::RunTimedLeakTest(*live.manager_, live, Type) : E_FAIL;
  });
}

// Type is not used.
HRESULT CTank::StopTimedLeakTest(std::int32_t) {
  // Stopping a test falls under the same writer rule as starting one, with its own name passed to
  // the check.
  if (!CTankManager::AllowWriter("ITank::StopTimedLeakTest")) return E_ACCESSDENIED;
  return OnLiveTank([](CTank& live) { return live.manager_ ? tanks::StopTimedLeakTest(*live.manager_, live) : E_FAIL; });
}

// ---- members of the chart calibration ------------------------------------------------------
// They answer E_NOTIMPL until that part of the tank inventory is built.

HRESULT CTank::RunCalibration(std::int32_t) { return E_NOTIMPL; }
HRESULT CTank::StopCalibration() { return E_NOTIMPL; }
HRESULT CTank::AllowTestVend() { return E_NOTIMPL; }
HRESULT CTank::get_TestVendThreshold(double* pVal) {
  // The output is set to NaN although the call fails, so a caller that ignores the HRESULT does
  // not read an old number. A null pVal is tolerated and gives E_NOTIMPL, not E_POINTER.
  if (pVal) *pVal = kNaN;
  return E_NOTIMPL;
}
HRESULT CTank::put_TestVendThreshold(double) { return E_NOTIMPL; }
// The value is discarded. Its counterpart get_TestVendValue does answer, with the value held in
// calculated_.
HRESULT CTank::put_TestVendValue(double) { return E_NOTIMPL; }

}  // namespace zem::tanks
