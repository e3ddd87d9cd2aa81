// The activity table: one entry per tank that feeds a configured line, one item per line
// of that tank (0 inactive, 1 active, 2 holding for 300 s after the pump went off). A tank
// is active while any of its items is not 0; every change of that flag is reported to
// the callback (TankActivity). The manager's lock guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "common/TickDeadline.h"

namespace zem::lld {

class CLldActivityTable {
 public:
  static constexpr std::uint32_t kHoldMs = 300000;
  using Changed = std::function<void(int tankId, bool active)>;

  explicit CLldActivityTable(Changed changed) : changed_(std::move(changed)) {}

  void Clear() { tanks_.clear(); }
  void Add(int lineId, int tankId);
  void SetLineActive(int lineId, bool on);
  // Items whose hold ran out become inactive.
  void Tick();
  bool IsTankActive(int tankId) const;
  std::vector<int> Tanks() const;

 private:
  struct Item {
    int lineId = 0;
    int state = 0;
    TickDeadline hold;
  };
  struct Tank {
    std::vector<Item> items;
    bool active = false;
  };
  void Update(int tankId, Tank& tank);

  std::map<int, Tank> tanks_;
  Changed changed_;
};

}  // namespace zem::lld
