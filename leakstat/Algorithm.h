// CAlgorithm (coclass Algorithm, IAlgorithm, events _IAlgorithmEvents): the root of the
// statistical leak detection engine. It holds the tanks and groups in creation order, the
// site configuration and the delivery list, numbers segments and tests for all tanks,
// links the tanks of each manifold group and saves and restores the engine as text.
//
// One object per process: the module's class object hands out ProcessInstance(), so the
// client's live and replay creations reach one engine. Tests make roots of their own
// (MakeObject). The root takes no lock; the connection point guards its sink list, and
// NewSegment and NewTest are sent outside that lock, on the feeding thread.
#pragma once

#include <cstdint>
#include <vector>

#include "common/interfaces/LeakStat.h"
#include "leakstat/Deliveries.h"
#include "leakstat/GroupObjects.h"
#include "leakstat/StatTank.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/ProcessInstance.h"

namespace zem::leakstat {

inline constexpr double kDistanceFromMean = 2.0;
inline constexpr double kLargeCapacityThreshold = 49210.353192;  // litres (13,000 US gallons)

class CAlgorithm final : public com::Object<CAlgorithm, LEAKSTATLib::IAlgorithm, com::ConnectionPointContainerImpl>,
                         public TankOwner {
 public:
  CAlgorithm();
  static CAlgorithm* ProcessInstance() { return com::KeepProcessInstance<CAlgorithm>(); }

  HRESULT get_Tank(std::int32_t Id, LEAKSTATLib::ITank** pVal) override;
  HRESULT get_Group(std::int32_t Id, LEAKSTATLib::IGroup** pVal) override;
  HRESULT get_SiteConfig(LEAKSTATLib::ISiteConfig** pVal) override;
  HRESULT CreateTank(std::int32_t Id) override;
  HRESULT CreateGroup(std::int32_t Id) override;
  HRESULT get_Deliveries(LEAKSTATLib::IDeliveries** pVal) override;
  HRESULT StoreTempDataTo(com::Bstr* pData) override;
  HRESULT RestoreTempDataFrom(const com::Bstr& Data) override;
  HRESULT get_State(std::int32_t Id, std::uint32_t* pVal) override;
  HRESULT Destroy() override;
  HRESULT Version(com::Bstr* pVersion) override;
  HRESULT PowerDown() override;
  HRESULT LogMask(std::int32_t Set, std::int32_t Clear) override;
  HRESULT get_StatisticsDistanceFromMean(double* pVal) override;
  HRESULT get_StatisticsLargeCapacityThreshold(double* pVal) override;
  HRESULT get_StatisticsLeakAutoReset(std::int32_t* pVal) override;
  HRESULT put_StatisticsLeakAutoReset(std::int32_t newVal) override;

  // TankOwner
  int NextSegmentId() override { return sld::NextEngineId(lastSegmentId_); }
  int NextTestId() override { return sld::NextEngineId(lastTestId_); }
  void RecordProductTime(double t) override { lastProductTime_ = t; }
  int GroupType(int groupId) const override;
  void FireNewSegment(int tankId, int segmentId) override;
  void FireNewTest(int tankId, int testId) override;
  CGroup* GroupById(int id) const override;
  void RelinkGroups() override;
  bool LeakAutoReset() const override { return autoReset_; }

  CStatTank* TankById(int id) const;
  const std::vector<com::ComPtr<CStatTank>>& Tanks() const { return tanks_; }
  const std::vector<com::ComPtr<CGroup>>& Groups() const { return groups_; }
  CSiteConfig* Site() const { return site_.get(); }
  CDeliveries* DeliveryList() const { return deliveries_.get(); }
  int& LastSegmentId() { return lastSegmentId_; }
  int LastSegmentId() const { return lastSegmentId_; }
  int& LastTestId() { return lastTestId_; }
  int LastTestId() const { return lastTestId_; }
  double LastProductTime() const { return lastProductTime_; }

 private:
  ~CAlgorithm() override;
  void RemoveTanks();

  std::vector<com::ComPtr<CStatTank>> tanks_;
  std::vector<com::ComPtr<CGroup>> groups_;
  com::ComPtr<CSiteConfig> site_;
  com::ComPtr<CDeliveries> deliveries_;
  int lastSegmentId_ = 0;
  int lastTestId_ = 0;
  double lastProductTime_ = 0.0;
  bool autoReset_ = false;
  com::ConnectionPoint* events_ = nullptr;
};

}  // namespace zem::leakstat
