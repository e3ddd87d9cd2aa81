// Delivery detection of a leading tank and its members: the level-based detector (tanks
// without pump data, after each history sample), the sales-based state machine (tanks with
// pump data, in the group step), and the tb_delivery rows both write at a start and an end.
// Everything runs on the manager's worker with the tank-list lock held; the leading tank
// is the first member of its group (a tank without group leads itself).
#pragma once

#include <cstdint>

namespace zem::tanks {

class CTank;
class CTankManager;

// dry_state of the rows (and the leading tank's delivery state).
inline constexpr std::int32_t kDeliveryVoid = 0;
inline constexpr std::int32_t kDeliveryStarted = 1;
inline constexpr std::int32_t kDeliveryProvisional = 2;
inline constexpr std::int32_t kDeliveryEnded = 3;

// Store codes of StoreDeliveryStart (-1..-5) and StoreDeliveryEnd (-1, -2, -6, -7).
inline constexpr int kDeliveryNoObject = -1;
inline constexpr int kDeliveryNotOpened = -2;
inline constexpr int kDeliveryAddNewFailed = -3;
inline constexpr int kDeliveryUpdateFailed = -4;
inline constexpr int kDeliveryFirstRowFailed = -5;
inline constexpr int kDeliveryRowNotFound = -6;
inline constexpr int kDeliveryEndUpdateFailed = -7;
// A member that left the group during a store: nothing more is written or announced.
inline constexpr int kDeliveryMemberMissing = 1;

// ---- the level-based detector ----
// One step after a new history sample (the caller checked pump data, leader and hold).
void CheckLevelDelivery(CTankManager& m, CTank& leader);
bool IsLevelDeliveryRise(CTankManager& m, CTank& leader);
void StartLevelDelivery(CTankManager& m, CTank& leader);
void EndLevelDelivery(CTankManager& m, CTank& leader, bool forced);

// ---- the sales-based detector ----
// One step of states 0..11 (the caller checked the group deadline, data and hold).
void StepSalesDelivery(CTankManager& m, CTank& leader);
void EndSalesDelivery(CTankManager& m, CTank& leader, bool forced);

// ---- the rows ----
// 0 or a store code; a failure is logged and nothing is announced.
int StoreDeliveryStart(CTankManager& m, CTank& leader);
int StoreDeliveryEnd(CTankManager& m, CTank& leader, bool final);

// The smallest ConfMinDeliveryThreshold of the members (from 100000000.0).
double SmallestDeliveryThreshold(CTankManager& m, CTank& leader);

}  // namespace zem::tanks
