// CTankGroup: one manifolded tank group as the tank list load builds it: its row of
// tb_tgroup and its member tanks (at most nine, in tank-list order). The group's
// interface and its combined values join with the tank groups' own work.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/Object.h"

struct IROWKX;

namespace zem::tanks {

class CTank;
class CTankManager;

inline constexpr int kMaxGroupMembers = 9;

class CTankGroup final : public com::Object<CTankGroup, IUnknown> {
 public:
  CTankGroup() = default;

  // Reads grp_id, grp_name and grp_type (guarded: a failure ends the load); the id.
  std::int32_t LoadGroupRow(IROWKX* row);
  // Gathers the member tanks of the manager's list and sets their group link: S_OK, or
  // E_FAIL (logged) at a tenth member, the nine found kept.
  HRESULT Initialize(std::int32_t id, CTankManager* manager);
  // Clears the group link of every member and the member list (the group leaves the
  // manager's list, or was not built).
  void Dissolve();

  std::int32_t Id() const { return id_; }
  const std::string& Name() const { return name_; }
  std::int32_t ManifoldType() const { return type_; }
  int MemberCount() const { return count_; }
  CTank* Member(int index) const { return members_[static_cast<std::size_t>(index)]; }
  CTankManager* Manager() const { return manager_; }

 protected:
  ~CTankGroup() override = default;

 private:
  std::int32_t id_ = 0;
  std::string name_;
  std::int32_t type_ = 0;
  std::uint16_t count_ = 0;
  std::array<CTank*, kMaxGroupMembers> members_{};
  CTankManager* manager_ = nullptr;
};

}  // namespace zem::tanks
