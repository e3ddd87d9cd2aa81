/*
 * Turns the pump on and off reports of lines into one active flag per tank. Add builds the table,
 * SetLineActive moves items between their states, and Tick must be called regularly, since the end
 * of a hold is noticed nowhere else. Both pass the tank to Update, which recomputes the flag.
 */
#include "lld/LldActivity.h"

#include <algorithm>

namespace zem::lld {

void CLldActivityTable::Add(int lineId, int tankId) {
  Tank& tank = tanks_[tankId];
  for (const Item& i : tank.items)
    if (i.lineId == lineId) return;
  tank.items.push_back(Item{lineId, 0, {}});
}

void CLldActivityTable::Update(int tankId, Tank& tank) {
  const bool active = std::any_of(tank.items.begin(), tank.items.end(), [](const Item& i) { return i.state != 0; });
  if (active == tank.active) return;
  // The flag is stored before the callback runs, so IsTankActive already gives the new state
  // there.
  tank.active = active;
  if (changed_) changed_(tankId, active);
}

void CLldActivityTable::SetLineActive(int lineId, bool on) {
  for (auto& [tankId, tank] : tanks_) {
    bool touched = false;
    for (Item& i : tank.items) {
      if (i.lineId != lineId) continue;
      if (on) {
        i.state = 1;
      } else if (i.state == 1) {
        // Only an active item starts the hold; a second off report does not restart it.
        i.state = 2;
        i.hold.Start(kHoldMs);
      }
      touched = true;
    }
    if (touched) Update(tankId, tank);
  }
}

void CLldActivityTable::Tick() {
  for (auto& [tankId, tank] : tanks_) {
    for (Item& i : tank.items)
      if (i.state == 2 && i.hold.Expired()) i.state = 0;
    Update(tankId, tank);
  }
}

bool CLldActivityTable::IsTankActive(int tankId) const {
  auto it = tanks_.find(tankId);
  return it != tanks_.end() && it->second.active;
}

std::vector<int> CLldActivityTable::Tanks() const {
  std::vector<int> out;
  for (const auto& [id, tank] : tanks_) out.push_back(id);
  return out;
}

}  // namespace zem::lld
