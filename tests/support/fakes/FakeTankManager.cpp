// A stand-in for the tank inventory ("TankUnit.TankManager", registered under its own
// CLSID): module commands, TankByIdVB with ITank copies of the tanks the test set, and
// NewData / NewConfiguration fired from its own thread (FakeTankManager.h).
#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/interfaces/TankUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "tests/support/fakes/FakeFiringThread.h"
#include "tests/support/fakes/FakeTankManager.h"
#include "platform/com/Describer.h"

namespace zem::test {
namespace {

// Serves tanks and tank groups from records that the test sets, as snapshots: every lookup builds
// a new object holding its own copy, so later changes by the test show only in objects fetched
// afterwards. CFakeTankManager owns the records, the list order and the module state, and its
// lookups hand out tanks only after Start(CMD_START). Groups store tank ids, which are resolved to
// records when the group is fetched. Events take a separate path, through a queue to the firing
// thread, and neither read nor change the records.
class CFakeTank final : public zem::com::Object<CFakeTank, ITank> {
 public:
  // Copies the whole record, so the object needs no lock and no link back to the manager.
  explicit CFakeTank(const FakeTank& t) : t_(t) {}
  HRESULT get_ConfUsePumpData(std::int32_t* p) override { return Out(p, t_.usePumpData); }
  HRESULT get_ConfMaxVolume(double* p) override { return Out(p, t_.maxVolume); }
  HRESULT get_DataStatus(std::uint32_t* p) override {
    // A failure set in the record is returned before p is looked at, so p stays unwritten. The
    // status bits themselves still count in Down().
    if (FAILED(t_.dataStatusResult)) return t_.dataStatusResult;
    return Out(p, t_.dataStatus);
  }
  HRESULT get_Id(std::int32_t* p) override { return Out(p, t_.id); }
  HRESULT get_ConfGroupId(std::int32_t* p) override { return Out(p, t_.groupId); }
  HRESULT get_ConfName(zem::com::Bstr* p) override { return Out(p, zem::com::Bstr(t_.name)); }
  HRESULT get_ConfProductId(std::uint32_t* p) override { return Out(p, t_.productId); }
  HRESULT get_ConfSafeVolume(double* p) override { return Out(p, t_.safeVolume); }
  // Not subject to Down(): the product volumes, ullage, temperature and density keep their record
  // values even when the levels are hidden.
  HRESULT get_DataGrossProductVolume(double* p) override { return Out(p, t_.grossProductVolume); }
  HRESULT get_DataNetProductVolume(double* p) override { return Out(p, t_.netProductVolume); }
  HRESULT get_DataUllage(double* p) override { return Out(p, t_.ullage); }
  HRESULT get_DataAverageTemperature(double* p) override { return Out(p, t_.averageTemperature); }
  HRESULT get_DataProductDensity(double* p) override { return Out(p, t_.productDensity); }
  // A hidden level is reported as NaN with S_OK, so a caller has to test the value and not just
  // the result. The water level and the tank and water volumes below behave the same way.
  HRESULT get_DataProductLevel(double* p) override { return Out(p, Down() ? kNaN : t_.productLevel); }
  HRESULT get_DataWaterLevel(double* p) override { return Out(p, Down() ? kNaN : t_.waterLevel); }
  HRESULT get_DataGrossTankVolume(double* p) override { return Out(p, Down() ? kNaN : t_.grossTankVolume); }
  HRESULT get_DataWaterVolume(double* p) override { return Out(p, Down() ? kNaN : t_.waterVolume); }
  // A straight-line conversion: with levelPerLitre 0.01, a volume of 5000 gives 50. Level2Volume
  // uses a separate factor, so the two undo each other only if the test sets factors whose product
  // is 1.
  HRESULT Volume2Level(double volume, double* p) override { return Out(p, volume * t_.levelPerLitre); }
  // The members the stand-in does not play.
  HRESULT get_Address(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfProductName(zem::com::Bstr*) override { return E_NOTIMPL; }
  HRESULT get_ConfUseBottomThermistor(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfWaterFloatType(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfProductOffset(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfWaterOffset(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfEnteredProductDensity(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfDensityTemperature(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfGlassHydrometer(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfShape(std::int32_t*) override { return E_NOTIMPL; }
  // Answered from the record, although its neighbours are not played.
  HRESULT get_ConfDiameter(double* p) override { return Out(p, t_.diameter); }
  HRESULT get_ConfEndsRadius(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfCorrectionTableLevel(std::int32_t, float*) override { return E_NOTIMPL; }
  HRESULT get_ConfCorrectionTableVolume(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_ConfMinDeliveryThreshold(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfEndDeliveryThreshold(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfStableDeliveryTimer(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfUnstableDeliveryTimer(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTimedLeakTestVolumePercent(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfAutoTimedLeakTestType(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTimedLeakTestVolumePercent(double*) override { return E_NOTIMPL; }
  HRESULT get_DataFineProductLevel(double*) override { return E_NOTIMPL; }
  // Hidden by Down() like the gross tank volume, whereas the product weight below is not.
  HRESULT get_DataNetTankVolume(double* p) override { return Out(p, Down() ? kNaN : t_.netTankVolume); }
  HRESULT get_DataProductWeight(double* p) override { return Out(p, t_.productWeight); }
  HRESULT DataUpdate() override { return E_NOTIMPL; }
  HRESULT get_DataTemperature(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataThermistorPosition(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataTemperatureMeasureTime(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataProductMeasureTime(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataWaterMeasureTime(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityMeasureTime(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
  // Multiplies by its own factor: with litresPerCentimetre 100, a level of 50 gives 5000. There is
  // no limit at the tank's maximum volume or below zero.
  HRESULT Level2Volume(double level, double* p) override { return Out(p, level * t_.litresPerCentimetre); }
  // The two middle arguments are ignored and only the ratio in the record counts: 1000 at
  // netPerGross 0.98 gives 980.
  HRESULT Volume2NetVolume(double volume, double, double, double* p) override {
    return Out(p, volume * t_.netPerGross);
  }
  HRESULT RunTimedLeakTest(std::int32_t) override { return E_NOTIMPL; }
  HRESULT StopTimedLeakTest(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SaveTankInventory() override { return E_NOTIMPL; }
  HRESULT RunCalibration(std::int32_t) override { return E_NOTIMPL; }
  HRESULT StopCalibration() override { return E_NOTIMPL; }
  HRESULT AllowTestVend() override { return E_NOTIMPL; }
  HRESULT get_DataCalibrationStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityValue(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_ConfSerialize(std::uint32_t* p) override { return Out(p, t_.serialize); }
  HRESULT get_ConfTimedLeakTestDuration(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTimedLeakTestDuration(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfAutoTimedLeakTestDuration(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfAutoTimedLeakTestVolumePercent(double*) override { return E_NOTIMPL; }
  HRESULT get_DataProductBaseDensity(double* p) override { return Out(p, t_.productBaseDensity); }
  HRESULT get_DataMeasuredDensity(double* p) override { return Out(p, t_.measuredDensity); }
  HRESULT get_DataMeasuredBaseDensity(double* p) override { return Out(p, t_.measuredBaseDensity); }
  HRESULT SaveTankInventoryWait(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityStatusEx(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityValueByAddress(std::uint32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityMeasureTimeByAddress(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityStatusExByAddress(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityBaseValue(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityBaseValueByAddress(std::uint32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataBaseTemperature(double*) override { return E_NOTIMPL; }
  HRESULT get_DataNumberOfFloat(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_DataStaticStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataProductStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataWaterStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataTemperatureStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityStatus(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataProductErrCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataWaterErrCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataTemperatureErrCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityErrCount(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataLinearTemperatureFactor(double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityLevel(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityLevelByAddress(std::uint32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityTemperature(std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityTemperatureByAddress(std::uint32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_ConfDensityAddress(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataTLTType(std::uint32_t* p) override { return Out(p, t_.tltType); }
  HRESULT get_ConfTankExpansionCoefficient(double*) override { return E_NOTIMPL; }
  HRESULT Level2VolumeStrapping(double, double*) override { return E_NOTIMPL; }
  HRESULT get_DataWaterLevelPositive(double*) override { return E_NOTIMPL; }
  HRESULT get_DataMeasuredAefDensity(double*) override { return E_NOTIMPL; }
  HRESULT get_DataMeasuredAefBaseDensity(double*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityStatusByAddress(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_DataDensityIdByAddress(std::uint32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Level2VolumeReference(double, double*) override { return E_NOTIMPL; }
  HRESULT get_DataNumberOfThermistor(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_TestVendThreshold(double*) override { return E_NOTIMPL; }
  HRESULT put_TestVendThreshold(double) override { return E_NOTIMPL; }
  HRESULT get_TestVendValue(double*) override { return E_NOTIMPL; }
  HRESULT put_TestVendValue(double) override { return E_NOTIMPL; }
  HRESULT get_DataSales(double*) override { return E_NOTIMPL; }
  HRESULT get_DataSalesCompensated(double*) override { return E_NOTIMPL; }
  HRESULT get_DataReconciliationStatus(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfUseTheoreticalChart(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Capability(std::int32_t*) override { return E_NOTIMPL; }

 private:
  ~CFakeTank() override = default;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Takes both the record's switch and bit 0 of the status. With the switch on, status 3 hides the
  // levels (3 & 1 is 1) and status 2 does not; with it off, no status does.
  bool Down() const { return t_.probeOutHidesLevels && (t_.dataStatus & 0x1) != 0; }
  // The shared ending of the getters: null gives E_POINTER, otherwise the value is moved out with
  // S_OK. Both arguments must give the same T, which is why get_ConfName builds a Bstr from the
  // name first.
  template <class T>
  static HRESULT Out(T* p, T v) {
    if (!p) return E_POINTER;
    *p = std::move(v);
    return S_OK;
  }
  // Set by the constructor and not written by any method, so repeated reads of one object agree.
  FakeTank t_;
};

// The local pointer keeps the new object alive during QueryInterface. On success the caller owns
// the reference it received and must release it.
HRESULT NewTank(const FakeTank& t, ITank** pp) {
  zem::com::ComPtr<CFakeTank> copy(new CFakeTank(t));
  return copy->QueryInterface(ITank::kIid, reinterpret_cast<void**>(pp));
}

// The group as clients meet it: through IDispatch only, by DISPID (the IID is test-only).
struct IFakeTankGroup : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{2C71E5A8-94B3-4F06-8D1E-B5A7C3069F42}");
  virtual HRESULT NumberOfTanks(std::int32_t* pVal) = 0;
  virtual HRESULT get_TankVB(std::int32_t Idx, ITank** pp) = 0;
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_DataId(std::int32_t Idx, std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    using I = IFakeTankGroup;
    // NumberOfTanks is described as a method with a return value and the others as property reads,
    // so late-bound callers must use the matching kind of call. Each name list follows the
    // parameter order.
    static const zem::com::InterfaceInfo& info =
        zem::com::Describer<I>("ITankGroup")
            .MethodRetval<&I::NumberOfTanks>(DISPID_TANKGROUP_NUMBEROFTANKS, "NumberOfTanks", {"pVal"})
            .Get<&I::get_TankVB>(DISPID_TANKGROUP_TANKVB, "TankVB", {"Idx", "pp"})
            .Get<&I::get_Id>(DISPID_TANKGROUP_ID, "Id", {"pVal"})
            .Get<&I::get_DataId>(DISPID_TANKGROUP_DATAID, "DataId", {"Idx", "pVal"})
            .Done();
    return info;
  }
};

// A copy of the group with its member records at the time it was handed out; a null
// member is an empty slot.
class CFakeTankGroup final : public zem::com::Object<CFakeTankGroup, IFakeTankGroup> {
 public:
  // ids and members run in parallel: slot i of members is the record for ids[i], or empty when the
  // manager had no such tank.
  CFakeTankGroup(std::int32_t id, std::vector<std::int32_t> ids, std::vector<std::optional<FakeTank>> members)
      : id_(id), ids_(std::move(ids)), members_(std::move(members)) {}
  // Counts the configured ids, including those without a tank. For ids 1 and 7 with only tank 1
  // set, this gives 2, get_TankVB(1) fails and get_DataId(1) still gives 7.
  HRESULT NumberOfTanks(std::int32_t* p) override {
    if (!p) return E_POINTER;
    *p = static_cast<std::int32_t>(ids_.size());
    return S_OK;
  }
  HRESULT get_TankVB(std::int32_t index, ITank** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // The range is tested before the slot is read, so a negative or too large index does not reach
    // the vector. An empty slot fails in the same way as a bad index.
    if (index < 0 || index >= static_cast<std::int32_t>(members_.size()) || !members_[index]) return E_FAIL;
    // A new object on each call, made from the record held by this group and not from the
    // manager's current one.
    return NewTank(*members_[index], pp);
  }
  HRESULT get_Id(std::int32_t* p) override {
    if (!p) return E_POINTER;
    *p = id_;
    return S_OK;
  }
  HRESULT get_DataId(std::int32_t index, std::int32_t* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    // A bad index leaves the 0 written above in *p along with E_FAIL, so callers must check the
    // result.
    if (index < 0 || index >= static_cast<std::int32_t>(ids_.size())) return E_FAIL;
    *p = ids_[index];
    return S_OK;
  }

 private:
  ~CFakeTankGroup() override = default;
  std::int32_t id_;
  std::vector<std::int32_t> ids_;
  std::vector<std::optional<FakeTank>> members_;
};

// Each method that touches the records takes mu_ itself, and the mutex is not recursive, so these
// methods must not call one another while holding it. GroupCopy is the helper meant to run under
// the lock.
class CFakeTankManager final : public zem::com::Object<CFakeTankManager, ITankManager, IFakeTankManagerControl,
                                                       zem::com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  // The event source is opened under the IID that the type library describes for the module's
  // events.
  CFakeTankManager() { events_ = &AddConnectionPoint(_ITankManagerEvents::kIid); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    std::lock_guard lock(mu_);
    // state_ goes to 1 on CMD_INIT and to 2 on CMD_START; any other command leaves it alone.
    // CMD_START alone is enough, as the earlier state is not checked.
    if (state == CMD_INIT) state_ = 1;
    else if (state == CMD_START) state_ = 2;
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    std::lock_guard lock(mu_);
    // CMD_STOP goes back to the state that CMD_INIT gives, and any other stop command goes to 0.
    // Either way the lookups are refused until the next CMD_START, while the records stay.
    state_ = state == CMD_STOP ? 1 : 0;
    return S_OK;
  }
  HRESULT get_TankByIdVB(std::int32_t id, ITank** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(mu_);
    // Counted before the state and the id are checked, so refused and failed lookups count too. A
    // call with a null pp does not.
    ++reads_;
    // A module that is not started answers E_ACCESSDENIED, which lets a test tell it from an
    // unknown id, answered with E_FAIL.
    if (state_ != 2) return E_ACCESSDENIED;
    auto it = tanks_.find(id);
    if (it == tanks_.end()) return E_FAIL;
    return NewTank(it->second, pp);
  }
  // Unlike the lookups, the counts succeed before the start and give 0, so a client that loops
  // over them simply finds nothing.
  HRESULT NumberOfTanks(std::int32_t* p) override {
    if (!p) return E_POINTER;
    std::lock_guard lock(mu_);
    *p = state_ == 2 ? static_cast<std::int32_t>(order_.size()) : 0;
    return S_OK;
  }
  HRESULT NumberOfTankGroups(std::int32_t* p) override {
    if (!p) return E_POINTER;
    std::lock_guard lock(mu_);
    *p = state_ == 2 ? static_cast<std::int32_t>(groups_.size()) : 0;
    return S_OK;
  }
  HRESULT get_TankVB(std::int32_t index, ITank** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(mu_);
    ++reads_;
    if (state_ != 2) return E_ACCESSDENIED;
    // The index is a position in order_, not a tank id. It counts from 0, and the last valid one
    // is NumberOfTanks - 1.
    if (index < 0 || index >= static_cast<std::int32_t>(order_.size())) return E_FAIL;
    // at() finds the tank because SetTank, RemoveTank, SetOrder and Reset keep order_ and tanks_
    // holding the same ids.
    return NewTank(tanks_.at(order_[index]), pp);
  }
  // Group lookups do not add to reads_, nor do tanks taken from a group object, so TankReads
  // covers only the two direct tank lookups.
  HRESULT get_GroupByIdVB(std::int32_t id, IDispatch** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(mu_);
    if (state_ != 2) return E_ACCESSDENIED;
    auto it = groups_.find(id);
    if (it == groups_.end()) return E_FAIL;
    return GroupCopy(it->second, pp);
  }
  HRESULT get_GroupVB(std::int32_t index, IDispatch** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(mu_);
    if (state_ != 2) return E_ACCESSDENIED;
    if (index < 0 || index >= static_cast<std::int32_t>(groups_.size())) return E_FAIL;
    // Groups have no order of their own: the map sorts by id, so with groups 7 and 3 set, index 0
    // is group 3. The range check above keeps next() inside the map.
    return GroupCopy(std::next(groups_.begin(), index)->second, pp);
  }
  // Answers in every module state, as there is no check for a start.
  HRESULT get_ConfTankReferenceTemperature(std::int32_t* p) override {
    if (!p) return E_POINTER;
    std::lock_guard lock(mu_);
    *p = referenceTemperature_;
    return S_OK;
  }

  // The members the stand-in does not play.
  HRESULT get_TankByAddressVB(std::uint32_t, ITank**) override { return E_NOTIMPL; }
  HRESULT get_Tank(std::int32_t, const GUID*, ITank**) override { return E_NOTIMPL; }
  HRESULT get_TankById(std::int32_t, const GUID*, ITank**) override { return E_NOTIMPL; }
  HRESULT get_TankByAddress(std::uint32_t, const GUID*, ITank**) override { return E_NOTIMPL; }
  HRESULT get_Group(std::int32_t, const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_GroupById(std::int32_t, const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_ConfTankMinTemperature(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankMaxTemperature(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankMaxTemperatureDifference(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankBadReadingLimit(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankHistoryToUse(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankActivityRate(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankDebounceOn(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankDebounceOnWeight(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankDebounceOff(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankDebounceOffWeight(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankLeakRate(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankLeakTestDeliveryDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankLeakTestActivityDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankLeakTestPowerFailureDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfTankLeakTestProbeFailureDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTankLeakRate(double*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTankLeakTestDeliveryDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTankLeakTestActivityDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTankLeakTestPowerFailureDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfVolumetricTankLeakTestProbeFailureDelay(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfMeasuredDensityTolerance(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT SaveTanksInventory() override { return E_NOTIMPL; }
  HRESULT get_ConfStaticLeakTestClearAlarm(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ConfEndOfDayTime(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT SaveTanksInventoryWait(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT EndOfPeriodRequest(std::int32_t) override { return E_NOTIMPL; }
  HRESULT EndOfPeriodRequestName(std::int32_t, std::int32_t, const zem::com::Bstr&) override { return E_NOTIMPL; }
  HRESULT SetBookstock(std::int32_t, double, double, double, double, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT GetBookstock(std::int32_t, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT SetBookstockDB(std::int32_t, double, double, double, double, zem::com::Variant*, zem::com::Variant*, zem::com::Variant*) override { return E_NOTIMPL; }

  void SetTank(const FakeTank& tank) override {
    std::lock_guard lock(mu_);
    // Only a new id is appended. Setting a known tank again replaces its record and keeps its
    // place in the list.
    if (!tanks_.contains(tank.id)) order_.push_back(tank.id);
    tanks_[tank.id] = tank;
  }
  // Groups that name the tank are left alone. Their copies made from now on have an empty slot for
  // it, which fills again if the tank is set once more.
  void RemoveTank(std::int32_t id) override {
    std::lock_guard lock(mu_);
    tanks_.erase(id);
    std::erase(order_, id);
  }
  // Moves the given ids to the front and keeps the rest in their old order. From 1, 2, 3, the call
  // with 3, 9, 3 takes 3 once, skips the unknown 9, then adds 1 and 2, giving 3, 1, 2. No tank is
  // lost, so an empty list changes nothing.
  void SetOrder(const std::vector<std::int32_t>& ids) override {
    std::lock_guard lock(mu_);
    std::vector<std::int32_t> order;
    for (std::int32_t id : ids)
      if (tanks_.contains(id) && std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    for (std::int32_t id : order_)
      if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    order_ = std::move(order);
  }
  // Replaces a group with the same id. The member tanks need not exist yet, as they are looked up
  // when the group is fetched.
  void SetGroup(const FakeTankGroup& group) override {
    std::lock_guard lock(mu_);
    groups_[group.id] = group;
  }
  void SetReferenceTemperature(std::int32_t value) override {
    std::lock_guard lock(mu_);
    referenceTemperature_ = value;
  }
  int TankReads() override {
    std::lock_guard lock(mu_);
    return reads_;
  }
  // Neither the tank id nor the module state is checked, so a test can fire for a tank that is not
  // set or before the start. The record's own status is not changed either.
  void FireNewData(std::int32_t tankId, std::int32_t status) override {
    Post(DISPID_TANKEVENTS_NEWDATA, "NewData", tankId, status);
  }
  void FireNewConfiguration(std::int32_t tankId, std::int32_t status) override {
    Post(DISPID_TANKEVENTS_NEWCONFIGURATION, "NewConfiguration", tankId, status);
  }
  // The type travels in the place the other events use for the status, so all three share Post.
  void FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type) override {
    Post(DISPID_TANKEVENTS_NEWTANKTLTREQUEST, "NewTankTLTRequest", tankId, type);
  }
  bool WaitIdle(std::chrono::milliseconds timeout) override { return firing_.WaitIdle(timeout); }
  std::vector<std::string> Fired() override { return firing_.Fired(); }
  void Reset() override {
    // Done before taking mu_: a sink handling an event may look up a tank, and that lookup needs
    // the lock. The result is not tested, so the reset goes on after the ten seconds even if the
    // queue is still busy.
    firing_.WaitIdle(std::chrono::seconds(10));
    firing_.ClearFired();
    std::lock_guard lock(mu_);
    tanks_.clear();
    order_.clear();
    groups_.clear();
    reads_ = 0;
    // Back to not started, so the next test must send CMD_START before its lookups are answered.
    state_ = 0;
    referenceTemperature_ = 0;
  }

 private:
  // A copy of the group with its members as they are now (the caller holds mu_).
  HRESULT GroupCopy(const FakeTankGroup& group, IDispatch** pp) {
    std::vector<std::optional<FakeTank>> members;
    for (std::int32_t member : group.tankIds) {
      auto t = tanks_.find(member);
      // A missing tank still takes a slot, which keeps the members in step with the ids passed
      // along with them.
      members.push_back(t == tanks_.end() ? std::nullopt : std::optional<FakeTank>(t->second));
    }
    zem::com::ComPtr<CFakeTankGroup> copy(new CFakeTankGroup(group.id, group.tankIds, std::move(members)));
    // The caller gets the group as IDispatch and owns that reference, while the local pointer lets
    // go of its own on return.
    return copy->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(pp));
  }

  // name is captured as a pointer and read later on the firing thread, so it must outlive the
  // call; the callers pass string literals.
  void Post(DISPID dispid, const char* name, std::int32_t tankId, std::int32_t status) {
    firing_.Post([this, dispid, name, tankId, status] {
      const std::size_t ok =
          events_->Fire(dispid, {zem::com::Variant::I4(tankId), zem::com::Variant::I4(status)});
      // Noted after Fire returns, with its count last: NewData for tank 4 with status 0 that
      // reached one sink reads "NewData 4 0 -> 1".
      firing_.Note(std::string(name) + " " + std::to_string(tankId) + " " + std::to_string(status) + " -> " +
                   std::to_string(ok));
    });
  }

  // Guards the records, the order, the groups, the counter, the state and the reference
  // temperature. It is not taken to fire events, so sinks may call back in.
  std::mutex mu_;
  std::map<std::int32_t, FakeTank> tanks_;
  // Each id in tanks_ exactly once, in the order get_TankVB shows them.
  std::vector<std::int32_t> order_;
  std::map<std::int32_t, FakeTankGroup> groups_;
  int reads_ = 0;
  // 0 before the first command, 1 after CMD_INIT or CMD_STOP, 2 after CMD_START. Only 2 opens the
  // lookups.
  int state_ = 0;
  std::int32_t referenceTemperature_ = 0;
  zem::com::ConnectionPoint* events_ = nullptr;
  // Declared last so that it is destroyed first, before events_ and the other fields that its
  // queued calls reach through this.
  FakeFiringThread firing_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  // The tank and group interfaces are described here but have no class entry, since clients get
  // those objects from the manager and do not create them. The test's control interface is not
  // described.
  static const zem::com::TypeLibInfo lib{
      .libid = kFakeTankUnitLibId,
      .name = "TANKUNITLib",
      .helpString = "Tank inventory stand-in",
      .interfaces = {&ITankManager::Describe(), &ITank::Describe(), &IFakeTankGroup::Describe(),
                     &_ITankManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_TankManager,
                     .name = "TankManager",
                     .description = "TankManager Class",
                     .progId = "TankUnit.TankManager.1",
                     .versionIndependentProgId = kTankManagerProgId,
                     .interfaces = {&ITankManager::Describe()},
                     .sources = {&_ITankManagerEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakeTankManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
