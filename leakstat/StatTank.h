// CStatTank (coclass Tank, LEAKSTATLib::ITank): one tank of the engine over the core's
// EngineTank. It answers ITank, owns the tank's child objects, and is the tank's segment
// end handler: it marks and announces each finished segment and decides when the running
// test is complete (the group's lead, or a tank without group, for its whole group).
//
// No lock: the client drives all tanks of one root from one thread, and the events fire
// on that thread inside the ITankData call.
#pragma once

#include <cstdint>

#include "common/interfaces/LeakStat.h"
#include "leakstat/ResultObjects.h"
#include "leakstat/TankParts.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "sldengine/EngineTank.h"

namespace zem::leakstat {

class CGroup;

// What a tank needs from its root beyond the core's EngineHost.
class TankOwner : public sld::EngineHost {
 public:
  virtual void FireNewSegment(int tankId, int segmentId) = 0;
  virtual void FireNewTest(int tankId, int testId) = 0;
  virtual CGroup* GroupById(int id) const = 0;
  virtual void RelinkGroups() = 0;
  virtual bool LeakAutoReset() const = 0;
};

class CStatTank final : public com::Object<CStatTank, LEAKSTATLib::ITank>, private sld::SegmentEndHandler {
 public:
  CStatTank(int id, TankOwner* owner);

  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_GroupId(std::int32_t* pVal) override;
  HRESULT put_GroupId(std::int32_t newVal) override;
  HRESULT get_ProductId(std::int32_t* pVal) override;
  HRESULT put_ProductId(std::int32_t newVal) override;
  HRESULT get_TankConfig(LEAKSTATLib::ITankConfig** pVal) override;
  HRESULT get_TankData(LEAKSTATLib::ITankData** pVal) override;
  HRESULT get_StrappingTable(LEAKSTATLib::IStrappingTable** pVal) override;
  HRESULT get_CorrectionTable(LEAKSTATLib::ICorrectionTable** pVal) override;
  HRESULT get_LCMode(std::int32_t* pVal) override;
  HRESULT put_LCMode(std::int32_t newVal) override;
  HRESULT get_LCModeAutoconfigured(std::int32_t* pVal) override;
  HRESULT get_HTMode(std::int32_t* pVal) override;
  HRESULT put_HTMode(std::int32_t newVal) override;
  HRESULT get_LastSegmentId(std::int32_t* pVal) override;
  HRESULT get_LastTestId(std::int32_t* pVal) override;
  HRESULT IsNewSegment(std::int32_t* pVal) override;
  HRESULT IsNewTest(std::int32_t* pVal) override;
  HRESULT GetSegment(std::int32_t Id, LEAKSTATLib::ISegment** pVal) override;
  HRESULT GetTest(std::int32_t Id, LEAKSTATLib::ITest** pVal) override;
  HRESULT LevelToVolume(double Level, double* pVal) override;
  HRESULT VolumeToLevel(double Volume, double* pVal) override;
  HRESULT get_RunningSegmentId(std::int32_t* pVal) override;
  HRESULT get_RunningTestId(std::int32_t* pVal) override;
  HRESULT get_ManifoldState(std::int32_t* pVal) override;
  HRESULT get_CreationDateSystem(com::Variant* pVal) override;
  HRESULT put_CreationDateSystem(const com::Variant& newVal) override;
  HRESULT get_CreationDateUser(com::Variant* pVal) override;
  HRESULT put_CreationDateUser(const com::Variant& newVal) override;
  HRESULT Reset() override;
  HRESULT GetSegmentBuffer(std::int32_t TestId, LEAKSTATLib::ISegmentBuffer** pVal) override;
  HRESULT IsReadyForManifoldBrokenTest(std::int32_t* pVal) override;
  HRESULT get_EvaporationMode(std::int32_t* pVal) override;
  HRESULT put_EvaporationMode(std::int32_t newVal) override;
  HRESULT get_SerializeId(std::int32_t* pVal) override;
  HRESULT put_SerializeId(std::int32_t newVal) override;

  int Id() const { return engine_.Id(); }
  sld::EngineTank& Engine() { return engine_; }
  const sld::EngineTank& Engine() const { return engine_; }
  // The root is going: no more ids, events or groups.
  void DetachOwner();
  // The tank whose engine this is (every engine tank of a root belongs to a CStatTank).
  static CStatTank& Of(sld::EngineTank& engine);

  // Identity and results kept in the state text.
  double creationDateSystem = 0.0;
  double creationDateUser = 0.0;
  std::int32_t serializeId = 0;
  sld::TestRecord lastTest;  // the last completed test

 private:
  ~CStatTank() override;
  // sld::SegmentEndHandler: runs for each tank of the group once the segment is taken.
  void OnSegmentEnd(sld::EngineTank& tank) override;
  void SegmentCompleted();
  void TestCompletionCheck();
  // Reset of the test, the segment and the activity of this tank and its linked tanks.
  void ResetGroup();

  TankOwner* owner_;
  sld::EngineTank engine_;
  std::int32_t productId_ = 0;
  std::int32_t lastSegmentId_ = 0;
  bool newSegment_ = false;
  bool newTest_ = false;
  com::ComPtr<CStrappingTable> strapping_;
  com::ComPtr<CCorrectionTable> correction_;
  com::ComPtr<CTankConfig> config_;
  com::ComPtr<CTankData> data_;
  com::ComPtr<CSegmentBuffer> buffer_;
};

}  // namespace zem::leakstat
