// A tank: its state from its lines or from tank-level data, the busy state of its
// manifold group, and the booking of sales into its totalisers and its main tank's.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sales/SalesModel.h"

namespace zem::sales {

namespace {
// A reported maximum below this, or NaN, is ignored and maxTotal keeps its value.
constexpr double kTankMinimumMaximum = 10000.0;
// A tank totaliser difference above this is a jump: the vend volume is booked.
constexpr double kTankJump = 10000.0;
}  // namespace

// A new tank is its own main tank until JoinGroupOf says otherwise. The NaN reading means that no
// tank totaliser has been seen yet.
cTank::cTank(std::int32_t id, std::int32_t groupId, cSite* site)
    : feedMode(site->ProtocolMode()),
      lastTankTotalizer(-std::numeric_limits<double>::quiet_NaN()),
      lastSiteMode(site->SiteMode()),
      id_(id),
      groupId_(groupId),
      site_(site),
      main_(this) {
  timer.Start(kTankTimerMs);
}

// The main tank is not in its own member list, so GroupIdle checks it separately. Joining twice
// adds no second entry.
void cTank::JoinGroupOf(cTank* main) {
  main_ = main;
  if (main != this && std::find(main->members_.begin(), main->members_.end(), this) == main->members_.end())
    main->members_.push_back(this);
}

void cTank::AddStp(cStp* stp) {
  if (stps_[0] == stp || stps_[1] == stp) return;
  if (!stps_[0]) stps_[0] = stp;
  else if (!stps_[1]) stps_[1] = stp;
}

void cTank::SetFeedMode(int mode) {
  if (mode == feedMode) return;
  feedMode = mode;
  timer.Start(kTankTimerMs);
}

// Lines drive the state only while feedMode is not 1. One busy line makes the tank busy, but it
// goes idle only when the lines of both its STPs are idle.
void cTank::LineState(int newState) {
  if (feedMode == 1) return;
  if (newState == kStateIdle) {
    for (const cStp* s : stps_)
      if (s && s->line && s->line->State() != kStateIdle) return;
  }
  StateChange(newState);
}

void cTank::StateChange(int newState) {
  if (newState == state) return;
  // Set before the group is examined, because GroupIdle reads this tank's state too. The group
  // status is kept on the main tank, and statusMark is raised only when it really changes.
  state = newState;
  cTank* main = main_;
  const int before = main->groupStatus;
  if (main->members_.empty()) main->groupStatus = newState == kStateIdle ? kStateIdle : kStateActive;
  else if (newState != kStateIdle) main->groupStatus = kStateActive;
  else if (main->GroupIdle()) main->groupStatus = kStateIdle;
  if (main->groupStatus != before) main->statusMark = true;
}

bool cTank::GroupIdle() const {
  // Tanks that no hose reaches never keep a group busy.
  if (main_ != this) return false;
  if (connected && state != kStateIdle) return false;
  return std::none_of(members_.begin(), members_.end(),
                      [](const cTank* m) { return m->connected && m->state != kStateIdle; });
}

// A missing compensated total starts from the plain total before this sale is added. Each sale is
// also booked up the chain to the main tank, where dataMark is set.
void cTank::Book(double volume, double compensated) {
  if (std::isnan(totalizer)) totalizer = 0.0;
  if (std::isnan(totalizerComp)) totalizerComp = totalizer;
  if (!std::isnan(volume)) totalizer += volume;
  if (!std::isnan(compensated)) totalizerComp += compensated;
  lastSale = volume;
  lastSaleComp = compensated;
  if (main_ != this) main_->Book(volume, compensated);
  else dataMark = true;
}

void cTank::Transaction(double vend, double totalizerValue, double maximum) {
  if (!std::isnan(maximum) && maximum >= kTankMinimumMaximum) maxTotal = maximum;
  if (feedMode != 1) {
    // The mode is switched first, so later line events no longer alter the state set here.
    SetFeedMode(1);
    StateChange(kStateActive);
  }
  double volume = std::isnan(vend) ? 0.0 : vend;
  if (!std::isnan(totalizerValue)) {
    if (std::isnan(lastTankTotalizer)) lastTankTotalizer = totalizerValue;
    double t = totalizerValue;
    if (t > maxTotal) t -= maxTotal;
    // A reading below the last one counts as a wrap. With maxTotal 100000, last 99990 and a
    // reading of 15, t becomes 100015 and the difference 25, which replaces the vend volume if it
    // reaches kPresentVolume; 15 is then stored as the last reading.
    if (t < lastTankTotalizer) t += maxTotal;
    const double difference = t - lastTankTotalizer;
    if (difference >= kPresentVolume && difference <= kTankJump) volume = difference;
    lastTankTotalizer = t > maxTotal ? t - maxTotal : t;
  }
  Book(volume, volume / compFactor);
}

// Also true for a tank with no STP, or whose STPs have no line.
bool cTank::Unreachable() const {
  for (const cStp* s : stps_)
    if (s && s->line && s->line->HasHoses()) return false;
  return true;
}

}  // namespace zem::sales
