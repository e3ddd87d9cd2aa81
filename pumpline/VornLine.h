// CVORNLine (coclass VORNLine, interface IVORNLine): one product line fed by the pumps of
// one or more manifolded tanks. It decides which segment is selected (its LIM enable bit
// set), moves the selection as its policy asks, selects the master segment (the one with
// the line leak detector) when a line leak test is due or requested, and carries out the
// line leak detection's commands. It reports through the owner's OnChange and OnSelect.
//
// Threads: OnData, OnTimeout and DoVORN run on the manager's worker; the reload
// operations on the command thread while the worker is parked or stopped; the IVORNLine
// members on any caller's thread. The fields the worker and callers share are atomics;
// segment removal and the members that walk the list or act on a segment hold listMutex_.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/TickDeadline.h"
#include "common/interfaces/VORNLib.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "pumpline/ConfigItem.h"
#include "pumpline/VornMessage.h"
#include "pumpline/VornOwner.h"
#include "pumpline/VornPolicy.h"
#include "pumpline/VornSegment.h"

namespace zem::vorn {

// Where the writer rule's list of programs for the IVORNLine setters lives.
inline constexpr const char* kVornSettingsKey = "Software\\Brevik\\vornd";

enum LineState : int { kLineIdle = 1, kLineWaiting = 2, kLineRunning = 3, kLineInhibited = 4 };

class CVORNLine final : public com::Object<CVORNLine, IVORNLine>, public ConfigItem {
 public:
  // Test interval: a test falls due this long after the master's pump last started.
  static constexpr std::uint32_t kTestIntervalMs = 2700000;
  static constexpr std::uint32_t kPumpStopWaitMs = 12000;
  static constexpr std::uint32_t kTestWaitMs = 8000;
  static constexpr std::uint32_t kTransitionMs = 10000;
  static constexpr std::uint32_t kNozzleTransitionMs = 5000;

  // A new line (stale, JobMode 1, state 1) with one reference for the caller.
  static com::ComPtr<CVORNLine> Create(IVornOwner& owner, std::int32_t id);

  // ---- the worker ----
  void OnData(const VornMessage& message);
  void OnTimeout();

  // ---- reload (command thread, worker parked) ----
  void MarkStale() override;
  void DropIfStale() override;
  void Drop() override;
  void RegisterSegment(CVORNTank* tank, std::int32_t limAddress, std::int32_t limLine, bool hasLeakDetector);
  void RemoveSegment(CVORNSegment* segment);
  // The policy of JobMode 2 to 6 (nullptr for 0 and 1, or when it could not be made).
  void SetPolicy(std::int32_t jobMode, std::unique_ptr<IVornPolicy> policy);

  // ---- for the manager and tests ----
  std::int32_t Id() const { return id_; }
  int State() const { return state_.load(); }
  bool IsActive() const;
  CVORNSegment* Current() const { return current_.load(); }
  CVORNSegment* Pending() const { return pending_.load(); }
  CVORNSegment* Master() const { return master_.load(); }
  const std::vector<CVORNSegment*>& Segments() const { return segments_; }
  bool TestDue() const { return testDue_.load() != 0; }
  std::int32_t MasterTankId() const;
  int InhibitValue() const { return inhibit_.load(); }
  // The Inhibit of the lines file (the worker's start): stored, nothing applied.
  void RestoreInhibit(int value) { inhibit_.store(value ? 1 : 0); }

  // ---- IVORNLine ----
  HRESULT get_JobMode(std::int32_t* pVal) override;
  HRESULT get_NozzleOn(std::int32_t* pVal) override;
  HRESULT get_Inhibit(std::int32_t* pVal) override;
  HRESULT put_Inhibit(std::int32_t newVal) override;
  HRESULT get_Energize(std::int32_t* pVal) override;
  HRESULT put_Energize(std::int32_t newVal) override;
  HRESULT get_TestRequest(std::int32_t* pVal) override;
  HRESULT put_TestRequest(std::int32_t newVal) override;
  HRESULT get_TankList(com::Variant* pVal) override;
  HRESULT get_IdleTank(std::int32_t* pVal) override;
  HRESULT get_AtMaster(std::int32_t* pVal) override;
  HRESULT get_LastError(std::int32_t* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Protected(std::int32_t* pVal) override;
  HRESULT get_NumberOfSegments(std::int32_t* pVal) override;
  HRESULT ConditionalClearError() override;
  HRESULT get_MasterTank(std::int32_t* pVal) override;
  HRESULT get_IsActive(std::int32_t* pVal) override;

 protected:
  ~CVORNLine() override;

 private:
  CVORNLine(IVornOwner& owner, std::int32_t id);

  void DoVORN(std::uint32_t status, int nozzleBefore);
  CVORNSegment* ChooseSegment(bool wantTest);
  int IsMasterSelected(CVORNSegment* segment) const;
  int IsTestRequired();
  bool AnyTankUsesPumpData() const;
  void CompleteTransition();
  void EnterWait(std::uint32_t ms);
  void RemoveSegmentLocked(CVORNSegment* segment);
  bool MasterTankOff() const;

  IVornOwner& owner_;
  const std::int32_t id_;
  std::atomic<int> state_{kLineIdle};
  std::vector<CVORNSegment*> segments_;  // one reference each
  std::atomic<CVORNSegment*> current_{nullptr};
  std::atomic<CVORNSegment*> master_{nullptr};
  std::atomic<CVORNSegment*> pending_{nullptr};
  std::atomic<std::int32_t> jobMode_{kJobBaseStp};
  std::unique_ptr<IVornPolicy> policy_;
  std::atomic<std::uint32_t> lastError_{0};
  std::atomic<int> inhibit_{0};
  std::atomic<int> testRequest_{0};
  std::atomic<int> testDue_{0};
  std::uint32_t testReference_ = 0;
  std::atomic<int> clearErrorRequest_{0};
  TickDeadline deadline_;
  mutable std::mutex listMutex_;
};

}  // namespace zem::vorn
