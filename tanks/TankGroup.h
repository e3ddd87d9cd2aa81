// CTankGroup: one manifolded tank group (coclass TankGroup, ITankGroup), in one of two
// roles, as CTank has them:
//
//  - Live group: built by the tank list load from its tb_tgroup row; it holds the member
//    tanks (at most nine, in tank-list order) and lives until the next reload.
//  - Client copy (CopyGroup): handed out by the manager's group getters. It holds counted
//    references to its live group and to the member tanks, and takes id, name, type and
//    members again from the live group on DataUpdate; once the live group has left the
//    manager's list (Dissolve) its DataUpdate fails with E_FAIL and it keeps its values.
//
// The combined values (ComputeGroupData) are set only when a copy is made or DataUpdate
// runs; the getters read them without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/interfaces/ErrorInfo.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

struct IROWKX;

namespace zem::tanks {

class CTank;
class CTankManager;

inline constexpr int kMaxGroupMembers = 9;

// One member's values as ComputeGroupData read them from its publication.
struct GroupMemberRecord {
  std::uint16_t tankId = 0;
  std::uint16_t status = 0;  // the low half of the member's status word
  double productLevel = 0.0;
  double fineProductLevel = 0.0;
  double waterLevel = 0.0;
  double density = 0.0;  // in the member's density form, as published
  double averageTemperature = 0.0;
  double grossTankVolume = 0.0;
  double waterVolume = 0.0;
  double grossProductVolume = 0.0;
  double netProductVolume = 0.0;
  double productWeight = 0.0;
  double ullage = 0.0;
  double publishedDensity = 0.0;
};

// The group's combined values.
struct GroupData {
  std::uint32_t status = 0;
  std::uint32_t productId = 0;
  double averageTemperature = 0.0;
  double weightedAverageTemperature = 0.0;
  double grossVolume = 0.0;
  double waterVolume = 0.0;
  double grossProductVolume = 0.0;
  double netProductVolume = 0.0;
  double ullage = 0.0;
  double productWeight = 0.0;
  double density = 0.0;
  std::uint32_t minCapability = 0;
  std::array<GroupMemberRecord, kMaxGroupMembers> members{};
};

class CTankGroup final : public com::Object<CTankGroup, ITankGroup, ISupportErrorInfo> {
 public:
  CTankGroup() = default;

  // ISupportErrorInfo: S_OK for ITankGroup only.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // ITankGroup (common/interfaces/TankUnit.h).
  HRESULT NumberOfTanks(std::int32_t* pVal) override;
  HRESULT get_TankVB(std::int32_t Idx, ITank** pp) override;
  HRESULT get_Tank(std::int32_t Idx, const GUID* riid, ITank** pp) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_ConfManifoldType(std::int32_t* pVal) override;
  HRESULT get_ConfName(zem::com::Bstr* pVal) override;
  HRESULT DataUpdate() override;
  HRESULT get_DataGroupStatus(std::uint32_t* pVal) override;
  HRESULT get_DataGroupAverageTemperature(double* pVal) override;
  HRESULT get_DataGroupWeightedAverageTemperature(double* pVal) override;
  HRESULT get_DataGroupGrossVolume(double* pVal) override;
  HRESULT get_DataGroupWaterVolume(double* pVal) override;
  HRESULT get_DataGroupGrossProductVolume(double* pVal) override;
  HRESULT get_DataGroupNetProductVolume(double* pVal) override;
  HRESULT get_DataGroupProductWeight(double* pVal) override;
  HRESULT get_DataGroupProductId(std::uint32_t* pVal) override;
  HRESULT get_DataStatus(std::int32_t Idx, std::uint32_t* pVal) override;
  HRESULT get_DataProductLevel(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataFineProductLevel(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataWaterLevel(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataAverageTemperature(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataGrossTankVolume(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataWaterVolume(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataGrossProductVolume(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataNetProductVolume(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataProductWeight(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataUllage(std::int32_t Idx, double* pVal) override;
  HRESULT get_DataGroupUllage(double* pVal) override;
  HRESULT get_DataId(std::int32_t Idx, std::int32_t* pVal) override;
  HRESULT get_MinCapability(std::uint32_t* pVal) override;

  // ---- the live group (the tank list load, tank-list lock held) ----
  // Reads grp_id, grp_name and grp_type (guarded: a failure ends the load); the id.
  std::int32_t LoadGroupRow(IROWKX* row);
  // Gathers the member tanks of the manager's list and sets their group link: S_OK, or
  // E_FAIL (logged) at a tenth member, the nine found kept.
  HRESULT Initialize(std::int32_t id, CTankManager* manager);
  // Clears the group link of every member and the member list (the group leaves the
  // manager's list, or was not built); its copies keep their values from now on.
  void Dissolve();
  bool Dissolved() const { return dissolved_.load(); }

  // ---- the client copy ----
  // Takes manager, id, name, type and members of the live group, remembers it and
  // computes the values (tank-list lock held).
  void CopyGroup(CTankGroup& live);
  bool IsClientCopy() const { return copy_ != 0; }

  // The combined values from the members' publications (tank-list lock held).
  void ComputeGroupData();

  std::int32_t Id() const { return id_; }
  std::string Name() const { return name_ ? *name_ : std::string(); }
  std::int32_t ManifoldType() const { return type_; }
  int MemberCount() const { return count_; }
  // Member index 0..8; null outside or for an empty slot.
  CTank* Member(int index) const;
  CTankManager* Manager() const { return manager_; }
  const GroupData& Data() const { return data_; }

 protected:
  ~CTankGroup() override;

 private:
  // The member record of a getter's index, or null when out of range.
  const GroupMemberRecord* Record(std::int32_t index) const;
  HRESULT MemberValue(std::int32_t index, double GroupMemberRecord::*field, double* pVal) const;
  // Takes the identity and members of the live group (copy only).
  void TakeIdentity(CTankGroup& live);

  std::int32_t id_ = 0;
  std::shared_ptr<const std::string> name_;  // shared with the copies; null: none
  std::int32_t type_ = 0;
  std::uint16_t count_ = 0;
  std::array<CTank*, kMaxGroupMembers> members_{};
  // A copy's counted references to its members, so TankVB never reaches a freed tank.
  std::array<com::ComPtr<CTank>, kMaxGroupMembers> memberRefs_{};
  CTankManager* manager_ = nullptr;
  com::ComPtr<CTankGroup> source_;  // a copy's live group
  std::uint8_t copy_ = 0;
  std::atomic<bool> dissolved_{false};
  GroupData data_;
};

}  // namespace zem::tanks
