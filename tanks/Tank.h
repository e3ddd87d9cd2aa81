// CTank: the object of one tank, in one of two roles.
//
//  - Live tank: made by the tank list load, owned by the manager's list. It holds the
//    set-up (TankSetup), the live measurement (TankMeasurement), the calculated state
//    (TankCalculatedState) and two published copies of the last two, which readers take
//    under the publish lock without touching the live records.
//  - Client copy: made for a client from the live tank's publication (CopyPublished). It
//    holds a counted reference to its live tank and reads nothing more of it except on
//    DataUpdate and the live operations, which fail with E_FAIL once the manager has
//    taken the live tank out of its list (released).
//
// Locks: the data lock guards the pending-flag word only; the publish lock guards the
// published copies only; the two are never held together. Everything else of a live
// tank is read and written with the manager's tank-list lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/interfaces/ErrorInfo.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Object.h"
#include "tanks/TankCalculatedState.h"
#include "tanks/TankConversions.h"
#include "tanks/TankMeasurement.h"
#include "tanks/TankSetup.h"

struct IROWKX;

namespace zem::tanks {

class CTankManager;
class CTankGroup;

// Meter slots as the sinks and the readings number them: 0..3 the further meters, then
// the reference meter.
inline constexpr int kReferenceMeterSlot = 4;
// An unused meter address.
inline constexpr std::uint32_t kNoMeter = 0;

// The IID of ITank (the tank's dispatch interface), for its error-info answer.
extern const IID kTankInterfaceIid;

class CTank final : public com::Object<CTank, ITank, ISupportErrorInfo> {
 public:
  CTank();
  // A tank with its identity set (the set-up sets it when it loads the row).
  CTank(std::int32_t id, std::uint32_t probeAddress);

  // ISupportErrorInfo: S_OK for ITank only.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // ITank (common/interfaces/TankUnit.h): the getters read this object's records (a
  // client copy's snapshot), the live operations reach the live tank (OnLiveTank).
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Address(std::uint32_t* pVal) override;
  HRESULT get_ConfGroupId(std::int32_t* pVal) override;
  HRESULT get_ConfName(zem::com::Bstr* pVal) override;
  HRESULT get_ConfProductId(std::uint32_t* pVal) override;
  HRESULT get_ConfProductName(zem::com::Bstr* pVal) override;
  HRESULT get_ConfUseBottomThermistor(std::int32_t* pVal) override;
  HRESULT get_ConfWaterFloatType(std::int32_t* pVal) override;
  HRESULT get_ConfUsePumpData(std::int32_t* pVal) override;
  HRESULT get_ConfProductOffset(double* pVal) override;
  HRESULT get_ConfWaterOffset(double* pVal) override;
  HRESULT get_ConfEnteredProductDensity(double* pVal) override;
  HRESULT get_ConfDensityTemperature(double* pVal) override;
  HRESULT get_ConfGlassHydrometer(std::int32_t* pVal) override;
  HRESULT get_ConfShape(std::int32_t* pVal) override;
  HRESULT get_ConfDiameter(double* pVal) override;
  HRESULT get_ConfMaxVolume(double* pVal) override;
  HRESULT get_ConfSafeVolume(double* pVal) override;
  HRESULT get_ConfEndsRadius(double* pVal) override;
  HRESULT get_ConfCorrectionTableLevel(std::int32_t Idx, float* pVal) override;
  HRESULT get_ConfCorrectionTableVolume(std::int32_t Idx, double* pVal) override;
  HRESULT get_ConfMinDeliveryThreshold(double* pVal) override;
  HRESULT get_ConfEndDeliveryThreshold(double* pVal) override;
  HRESULT get_ConfStableDeliveryTimer(std::int16_t* pVal) override;
  HRESULT get_ConfUnstableDeliveryTimer(std::int16_t* pVal) override;
  HRESULT get_ConfTimedLeakTestVolumePercent(double* pVal) override;
  HRESULT get_ConfAutoTimedLeakTestType(std::int32_t* pVal) override;
  HRESULT get_ConfVolumetricTimedLeakTestVolumePercent(double* pVal) override;
  HRESULT get_DataStatus(std::uint32_t* pVal) override;
  HRESULT get_DataProductLevel(double* pVal) override;
  HRESULT get_DataFineProductLevel(double* pVal) override;
  HRESULT get_DataWaterLevel(double* pVal) override;
  HRESULT get_DataProductDensity(double* pVal) override;
  HRESULT get_DataAverageTemperature(double* pVal) override;
  HRESULT get_DataGrossTankVolume(double* pVal) override;
  HRESULT get_DataWaterVolume(double* pVal) override;
  HRESULT get_DataGrossProductVolume(double* pVal) override;
  HRESULT get_DataNetTankVolume(double* pVal) override;
  HRESULT get_DataNetProductVolume(double* pVal) override;
  HRESULT get_DataProductWeight(double* pVal) override;
  HRESULT get_DataUllage(double* pVal) override;
  HRESULT DataUpdate() override;
  HRESULT get_DataTemperature(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataThermistorPosition(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataTemperatureMeasureTime(std::uint32_t* pVal) override;
  HRESULT get_DataProductMeasureTime(std::uint32_t* pVal) override;
  HRESULT get_DataWaterMeasureTime(std::uint32_t* pVal) override;
  HRESULT get_DataDensityMeasureTime(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT Level2Volume(double Level, double* pVal) override;
  HRESULT Volume2NetVolume(double Volume, double Temperature, double Density, double* pVal) override;
  HRESULT RunTimedLeakTest(std::int32_t Type) override;
  HRESULT StopTimedLeakTest(std::int32_t Type) override;
  HRESULT SaveTankInventory() override;
  HRESULT RunCalibration(std::int32_t Type) override;
  HRESULT StopCalibration() override;
  HRESULT AllowTestVend() override;
  HRESULT get_DataCalibrationStatus(std::uint32_t* pVal) override;
  HRESULT get_DataDensityValue(std::int32_t Idx, double* pVal) override;
  HRESULT get_ConfSerialize(std::uint32_t* pVal) override;
  HRESULT get_ConfTimedLeakTestDuration(std::int16_t* pVal) override;
  HRESULT get_ConfVolumetricTimedLeakTestDuration(std::int16_t* pVal) override;
  HRESULT get_ConfAutoTimedLeakTestDuration(std::int16_t* pVal) override;
  HRESULT get_ConfAutoTimedLeakTestVolumePercent(double* pVal) override;
  HRESULT get_DataProductBaseDensity(double* pVal) override;
  HRESULT get_DataMeasuredDensity(double* pVal) override;
  HRESULT get_DataMeasuredBaseDensity(double* pVal) override;
  HRESULT Volume2Level(double Volume, double* pVal) override;
  HRESULT SaveTankInventoryWait(std::uint32_t* pVal) override;
  HRESULT get_DataDensityStatusEx(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT get_DataDensityValueByAddress(std::uint32_t Address, double* pVal) override;
  HRESULT get_DataDensityMeasureTimeByAddress(std::uint32_t Address, std::uint32_t* pVal) override;
  HRESULT get_DataDensityStatusExByAddress(std::uint32_t Address, std::uint32_t* pVal) override;
  HRESULT get_DataDensityBaseValue(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataDensityBaseValueByAddress(std::uint32_t Address, double* pVal) override;
  HRESULT get_DataBaseTemperature(double* pVal) override;
  HRESULT get_DataNumberOfFloat(std::int16_t* pVal) override;
  HRESULT get_DataStaticStatus(std::uint32_t* pVal) override;
  HRESULT get_DataProductStatus(std::uint32_t* pVal) override;
  HRESULT get_DataWaterStatus(std::uint32_t* pVal) override;
  HRESULT get_DataTemperatureStatus(std::uint32_t* pVal) override;
  HRESULT get_DataDensityStatus(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT get_DataProductErrCount(std::uint32_t* pVal) override;
  HRESULT get_DataWaterErrCount(std::uint32_t* pVal) override;
  HRESULT get_DataTemperatureErrCount(std::uint32_t* pVal) override;
  HRESULT get_DataDensityErrCount(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT get_DataLinearTemperatureFactor(double* pVal) override;
  HRESULT get_DataDensityLevel(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataDensityLevelByAddress(std::uint32_t Address, double* pVal) override;
  HRESULT get_DataDensityTemperature(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataDensityTemperatureByAddress(std::uint32_t Address, double* pVal) override;
  HRESULT get_ConfDensityAddress(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT get_DataTLTType(std::uint32_t* pVal) override;
  HRESULT get_ConfTankExpansionCoefficient(double* pVal) override;
  HRESULT Level2VolumeStrapping(double Level, double* pVal) override;
  HRESULT get_DataWaterLevelPositive(double* pVal) override;
  HRESULT get_DataMeasuredAefDensity(double* pVal) override;
  HRESULT get_DataMeasuredAefBaseDensity(double* pVal) override;
  HRESULT get_DataDensityStatusByAddress(std::uint32_t Address, std::uint32_t* pVal) override;
  HRESULT get_DataDensityIdByAddress(std::uint32_t Address, std::int32_t* pVal) override;
  HRESULT Level2VolumeReference(double Level, double* pVal) override;
  HRESULT get_DataNumberOfThermistor(std::int16_t* pVal) override;
  HRESULT get_TestVendThreshold(double* pVal) override;
  HRESULT put_TestVendThreshold(double newVal) override;
  HRESULT get_TestVendValue(double* pVal) override;
  HRESULT put_TestVendValue(double newVal) override;
  HRESULT get_DataSales(double* pVal) override;
  HRESULT get_DataSalesCompensated(double* pVal) override;
  HRESULT get_DataReconciliationStatus(std::uint32_t* pVal) override;
  HRESULT get_ConfUseTheoreticalChart(std::int32_t* pVal) override;
  HRESULT get_Capability(std::int32_t* pVal) override;


  // ---- inventory (the live tank, tank-list lock held) ----
  // Sets InventoryRequest: S_OK on a live tank, E_FAIL on a client copy.
  HRESULT RequestInventory();
  // Stores the tank's row when it requests one: 0 or a store code (TankInventory.h).
  int StoreInventory();
  // The store code last logged for the running request (0: none), so that a request that
  // fails again is not logged every second.
  int InventoryLoggedCode() const { return inventoryLogged_; }
  void SetInventoryLoggedCode(int code) { inventoryLogged_ = code; }

  // ---- header ----
  std::int32_t Id() const { return id_; }
  std::uint32_t ProbeAddress() const { return address_; }
  bool IsClientCopy() const { return clientCopy_ != 0; }
  // The live tank: the object itself for a live tank.
  CTank* Source() const { return source_; }
  CTankManager* Manager() const { return manager_; }
  CTankGroup* Group() const { return group_.get(); }
  void SetGroup(CTankGroup* group);
  // Set by the manager when it takes the live tank out of its list.
  void MarkReleased() { released_ = true; }
  bool Released() const { return released_.load(); }

  // ---- records ----
  TankSetup& Setup() { return *setup_; }
  const TankSetup& Setup() const { return *setup_; }
  TankMeasurement& Measurement() { return measurement_; }
  const TankMeasurement& Measurement() const { return measurement_; }
  TankCalculatedState& Calculated() { return calculated_; }
  const TankCalculatedState& Calculated() const { return calculated_; }
  StrappingChart& Chart() { return chart_; }
  TankConversions& Conversions() { return conversions_; }
  const TankConversions& Conversions() const { return conversions_; }

  // ---- set-up (the tank list load calls it with the manager's lock held) ----
  // Loads the set-up from the tank's row of the tank query and its rows in the further
  // tables: 0, or -1 after logging the set-up error. A failing DataAccess call ends it
  // through the abandoning error hook.
  int LoadSetup(IROWKX* row);
  bool CheckShapeData() const;
  // The configured base density and its factors (measurement and conversions); 0 or -1.
  int SetupProductDensity();

  // ---- life cycle of a live tank ----
  void Initialize(std::int32_t id, CTankManager* manager);
  void PrepareMeasurement();
  void ResetMeasurement();
  // False when a published copy is missing.
  bool PublishData();
  // Missing hysteresis values of the alarm thresholds.
  void DefaultHysteresis();
  // The conversions' store hook: the learned chart of the calibration mode.
  void StoreStrappingChart(const StrappingChart& chart);

  // ---- client copy ----
  // Takes the live tank's publication; nothing happens when it has none, or when this
  // object is a live tank itself.
  void CopyPublished(CTank& live);
  // DataUpdate (ITank) refreshes the copy from the live records: S_OK (nothing on a live
  // tank); E_FAIL once the live tank is released.
  // Runs a live operation on the live tank under the manager's tank-list lock: the
  // operation's result, E_FAIL once the live tank is released.
  HRESULT OnLiveTank(const std::function<HRESULT(CTank&)>& operation);

  // ---- meters ----
  // Slot 0..3: further meters; kReferenceMeterSlot: the reference meter.
  std::uint32_t MeterAddress(int slot) const;
  void SetMeterAddress(int slot, std::uint32_t address);
  // The meter slot with this address (further meters first, then the reference), or -1
  // (also for kNoMeter, which unused slots hold).
  int DensitySlotOf(std::uint32_t address) const;

  // ---- wrong-density events of meter slots 0..3 (the event id and the meter address
  // are kept in the calculated state) ----
  // Mode 1 raises the slot's event, 2 ends it, 5 ends it forced because the meter left
  // the set-up; the state file is written after a change. -1 when the slot has no meter
  // (mode 1 and 2), else 0.
  int DensityMeterEvent(int mode, int slot);
  // Ends (mode 5) every open event whose meter is no longer one of slots 0..3.
  void CloseOrphanDensityEvents();
  // Moves each kept (event id, meter address) pair to the slot 0..3 its meter now holds;
  // a pair whose meter holds none is dropped.
  void RemapDensityEvents();

  // ---- density meters (TankDensityMeters.cpp; probe processing and the second cycle) ----
  // Checks slots 0..3 (DensityCheckStatus), raises or ends their wrong-density events
  // (none raised on activity hold) and forms MeasuredDensity, NaN when none is accepted.
  void EvaluateDensityMeters();
  // Checks the reference meter (slot 4); its temperature counts as the aef temperature
  // within 1.5 x maxTemperatureDifference (tmd_temp_maxdiff) of the tank's.
  void EvaluateReferenceMeter(double maxTemperatureDifference);
  // A tank without meter: ProductDensity from the volume ratio, else from the base density.
  void UpdateProductDensity();
  // On the density-update deadline: adopts MeasuredDensity and its base density (true),
  // or restarts the deadline with 60 s (timed leak test, no measured value) or disarms it.
  bool UpdateDensityFromMeters();
  // The CorrectionMethod of the configured base density.
  std::uint8_t TankDensityForm() const;

  // ---- the calculated-state file (TankCalcFile.h) ----
  // Reads the .tmp file, else its backup .tmr, into the record, resets what was not
  // usable and prepares the record for the start: the read's result (0, an imported
  // version n >= 1, or the CalcReadResult of the failure).
  int LoadCalculated();
  // Every section of the record to its reset value (TankCalculatedReset.h), then published.
  void ResetCalculated(bool keepHoldBits);
  // Writes the .tmp file, then the .tmr file, and restarts the save deadline with
  // (id + 144) x 5000 ms: the .tmp result (CalcWriteResult). A client copy writes nothing.
  int SaveCalculated();
  // One file: the serial number stamped at offset 4, the record and its CRC.
  int WriteCalcFile(const std::filesystem::path& path);
  // One file into the record: a CalcReadResult or the imported version; *error the
  // system error (errno) of a failed step, else 0.
  int ReadCalcFile(const std::filesystem::path& path, int* error);
  // An open file of an old version (1..5) of that size, converted into the record:
  // 0, kCalcUnknownOldVersion, kCalcOldWrongSize or kCalcOldReadFailed.
  int ImportCalcFile(std::uint32_t version, int fd, std::size_t fileSize, int* error);
  // The folder of the state files (the manager's TmpFilePath).
  std::string CalcFolder() const;

  // ---- the sinks' side and the worker's side of the pending-flag word ----
  void SetPendingFlags(std::uint32_t flags);
  std::uint32_t TakePendingFlags();
  // The data lock, for the few operations that take it beside the pending-flag word
  // (after the tank-list lock, never with the publish lock).
  std::mutex& DataLock() { return dataLock_; }

  // ---- the spine's per-tank marks ----
  bool LldActivity() const { return measurement_.lldActivity != 0; }
  // The continuous time the lines last became active.
  CZemTime LldActivityStart() const { return calculated_.LastActivity(); }
  // Active: flag set and its start is now (the continuous clock); idle: flag cleared,
  // the start kept.
  void SetLldActivity(bool active);
  void ClearLldActivity() { measurement_.lldActivity = 0; }
  bool NewMinute() const { return newMinute_; }
  void SetNewMinute(bool on) { newMinute_ = on; }
  std::uint8_t RunningMark() const { return calculated_.RunningMark(); }
  void SetRunningMark(std::uint8_t mark) { calculated_.SetRunningMark(mark); }

  std::uint32_t DataStatus() const { return calculated_.DataStatus(); }
  // The published copies (null until Initialize; always null on a client copy). Read
  // them under PublishLock.
  const TankMeasurement* PublishedMeasurement() const { return publishedMeasurement_.get(); }
  const TankCalculatedState* PublishedCalculated() const { return publishedCalculated_.get(); }
  std::mutex& PublishLock() const { return publishLock_; }

 protected:
  ~CTank() override;

 private:
  // The copy's own records from a set-up, a measurement and a calculated state; the
  // chart from the record's section unless given.
  void TakeRecords(const TankSetup& setup, const TankMeasurement& m, const TankCalculatedState& c,
                   const StrappingChart* chart);
  // Id, address, group link, temperature setting and pending flags of the live tank.
  void TakeHeader(CTank& live);
  // The ITank getters' helpers: a density slot's reading and its published values, the
  // index (I) and address (A) rules, a conversion on the live tank.
  const DensityMeterReading& Slot(int slot) const;
  double SlotDensityValue(int slot);
  double SlotDensityBaseValue(int slot);
  template <class T, class F>
  HRESULT BySlot(T* pVal, std::int32_t idx, F&& value);
  template <class T, class F>
  HRESULT ByAddress(T* pVal, std::uint32_t address, F&& value);
  HRESULT LiveConversion(double* pVal, double (TankConversions::*convert)(double), double value);

  std::int32_t id_ = 0;
  std::uint32_t address_ = 0;
  std::mutex dataLock_;
  std::uint32_t pending_ = 0;
  std::uint8_t clientCopy_ = 0;
  CTank* source_ = this;
  com::ComPtr<CTank> sourceRef_;  // a client copy's reference to its live tank
  CTankManager* manager_ = nullptr;
  com::ComPtr<CTankGroup> group_;
  std::atomic<bool> released_{false};
  bool newMinute_ = false;
  int inventoryLogged_ = 0;

  std::unique_ptr<TankSetup> setup_;
  TankMeasurement measurement_;
  TankCalculatedState calculated_;
  StrappingChart chart_;
  TankConversions conversions_;

  mutable std::mutex publishLock_;
  std::unique_ptr<TankMeasurement> publishedMeasurement_;
  std::unique_ptr<TankCalculatedState> publishedCalculated_;
};

}  // namespace zem::tanks
