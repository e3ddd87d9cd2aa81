#include "tanks/TankGroup.h"

#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankDb.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

std::int32_t CTankGroup::LoadGroupRow(IROWKX* row) {
  id_ = GuardedInt(row, "grp_id");
  name_ = GuardedString(row, "grp_name");
  type_ = GuardedInt(row, "grp_type");
  return id_;
}

HRESULT CTankGroup::Initialize(std::int32_t id, CTankManager* manager) {
  manager_ = manager;
  id_ = id;
  count_ = 0;
  members_.fill(nullptr);
  for (std::size_t i = 0; i < manager->TankCount(); ++i) {
    CTank& tank = manager->TankAt(i);
    if (tank.Setup().group != id) continue;
    if (count_ >= kMaxGroupMembers) {
      logMessage(LOG_PRI_ERR, "CTankGroup::Initialize %d - to many tank in manifold group", id);
      return E_FAIL;
    }
    members_[count_++] = &tank;
    tank.SetGroup(this);
  }
  return S_OK;
}

void CTankGroup::Dissolve() {
  for (int i = 0; i < count_; ++i)
    if (members_[static_cast<std::size_t>(i)]->Group() == this) members_[static_cast<std::size_t>(i)]->SetGroup(nullptr);
  // A copy of a member may still hold the group; it reaches no tank any more.
  count_ = 0;
  members_.fill(nullptr);
}

}  // namespace zem::tanks
