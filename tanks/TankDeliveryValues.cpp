/*
 * Computes the delivery values shared by the detectors and resets the members after a final end.
 * Missing inputs travel through as NaN instead of turning into zeros.
 */
#include "tanks/TankDeliveryValues.h"

#include <algorithm>

#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {
constexpr std::uint32_t kDeliveryBits = 0x4 | 0x8;
}  // namespace

double DeliveryVolume(CTank& tank, double level) {
  return std::isnan(level) ? kNoValue : tank.Conversions().Level2Volume(level);
}

double DeliveryUllage(const CTank& tank, double total) {
  if (std::isnan(total)) return kNoValue;
  // A tank filled above its safe volume has an ullage of 0, not a negative one.
  return std::max(tank.Setup().safeVolume - total, 0.0);
}

double DeliveredDensity(CTank& leader, double mass, double volume) {
  if (std::isnan(mass) || std::isnan(volume) || volume == 0.0) return kNoValue;
  const TankConversions& conv = leader.Conversions();
  return conv.PublishedDensity(conv.DensityFromKgPerM3(mass / volume));
}

double DeliveredTemperature(double delivered, double endPart, double beginPart) {
  if (std::isnan(delivered) || delivered == 0.0 || std::isnan(endPart) || std::isnan(beginPart)) return kNoValue;
  // The parts are volume times temperature. From 10000 at 10 degrees to 15000 at 12 degrees the
  // difference is 180000 - 100000 = 80000, and divided by the 5000 delivered this gives 16
  // degrees.
  return (endPart - beginPart) / delivered;
}

void FinishMembers(CTankManager& m, CTank& leader, bool save) {
  const CZemTime now = GetClassContinueTime();
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return;
    TankCalculatedState& c = member->Calculated();
    // Clears just the two delivery bits; the other status bits stay.
    c.SetDataStatus(c.DataStatus() & ~kDeliveryBits);
    WindowTickDeadline due = c.DensityUpdateDeadline();
    due.Start(1);
    c.SetDensityUpdateDeadline(due);
    c.SetLastDeliveryEnd(now);
    c.SetDeliveryRowId(0);
    if (save) m.Hooks().SaveCalculated(*member);
  }
}

}  // namespace zem::tanks
