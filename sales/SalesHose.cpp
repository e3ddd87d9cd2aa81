// Pumps, hoses and their meters: hose states from the pump status, a hose's transaction
// split over its two meters, and the booking of a meter's volume with its totaliser.
#include <cmath>
#include <limits>

#include "platform/log/Log.h"
#include "sales/SalesModel.h"

namespace zem::sales {

namespace {
constexpr double kNaN = -std::numeric_limits<double>::quiet_NaN();
bool Present(double v) { return v > kPresentVolume; }
// A totaliser difference above this is taken for a jump (the vend volume is booked),
// except while the site was restored from a file written while running.
constexpr double kMeterJump = 1000.0;
// Smaller maxima are not taken over, since a roll-over computed with one would distort the volume.
constexpr double kMeterMinimumMaximum = 1000.0;
}  // namespace

// ---- cMeter -----------------------------------------------------------------------------

void cMeter::TakeMaximum(double maximum) {
  if (!std::isnan(maximum) && maximum >= kMeterMinimumMaximum) maxTotal = maximum;
}

// Prefers the totaliser difference over the reported volume. Without a totaliser the volume is
// booked as given and lastTotalizer stays, so the next reading still measures from the old base.
void cMeter::Book(double volume, double totalizer) {
  if (line) line->FeedPumpData();
  if (std::isnan(volume)) volume = 0.0;
  if (std::isnan(totalizer)) {
    if (line) line->Attribute(hose_, volume, volume / factor);
    return;
  }
  // The first reading becomes its own base, giving a difference of 0 instead of the whole counter.
  if (std::isnan(lastTotalizer)) lastTotalizer = totalizer;
  double t = totalizer;
  // Brings the reading into one counter range, then undoes a wrap. With a maximum of 1000000, a
  // last reading of 999990 and a new one of 15, t becomes 1000015 and the difference 25.
  if (t > maxTotal) t -= maxTotal;
  if (t < lastTotalizer) t += maxTotal;  // roll-over
  const double difference = t - lastTotalizer;
  if (difference >= kPresentVolume && (difference <= kMeterJump || hose_->SiteMode() == kSiteModeRestored))
    volume = difference;
  if (line) line->Attribute(hose_, volume, volume / factor);
  // The base moves on even when the difference was rejected as a jump, so the next sale is
  // measured from the new reading. In the example above 15 is stored, not 1000015.
  lastTotalizer = t > maxTotal ? t - maxTotal : t;
}

// ---- cHose ------------------------------------------------------------------------------

cHose::cHose(std::int32_t id, cPump* pump, cSite* site)
    : blendShare(kNaN), id_(id), pump_(pump), site_(site) {
  // NaN marks a meter that has had no reading yet; Book tests for it.
  meter1.lastTotalizer = kNaN;
  meter2.lastTotalizer = kNaN;
}

int cHose::SiteMode() const { return site_->SiteMode(); }

void cHose::StateChange(int newState) {
  // A hose without a line never becomes active, as no line could take its volume.
  if (newState == kStateActive && !HasLine()) {
    logMessage(LOG_PRI_DEBUG, "cHose::StateChange ignored Id:%d state:%d new:%d tr_st:%d", id_, state, newState,
               trState);
    return;
  }
  if (newState == state) return;
  // Checked after the equality test, so an already idle hose still gets here: its pending
  // transaction state is dropped and its lines are told again.
  if (newState == kHoseIdleRequest) {
    trState = kTrNone;
    newState = kStateIdle;
  }
  state = newState;
  if (state == kStateActive) {
    trState = kTrDispensing;
  } else if (state == kStateIdle && trState == kTrDispensing) {
    // The delivery is over but its transaction is still to come. The line stays active meanwhile,
    // because it goes idle only when trState is kTrNone.
    trState = kTrEnded;
    timer.Start(kHoseTimerMs);
  }
  // Last, since the lines read the hose's new state and trState.
  TellLines();
}

void cHose::TellLines() {
  if (meter1.line) meter1.line->HoseStateChange(this);
  if (meter2.line) meter2.line->HoseStateChange(this);
}

void cHose::Transaction(double vend1, double vend2, double total1, double total2) {
  // Set before any booking. A transaction that does not follow an ended delivery leaves nothing
  // pending.
  trState = trState == kTrEnded ? kTrReceived : kTrNone;
  if (Present(vend1) && Present(vend2)) {
    blendShare = vend1 / (vend1 + vend2);
    meter1.Book(vend1, total1);
    meter2.Book(vend2, total2);
    return;
  }
  blendShare = Present(vend1) ? 1.0 : 0.0;
  // Only one volume is present from here on. With a ratio of 0 a volume on side 2 is left to the
  // last block, which puts it wholly on meter 2.
  const bool second = Present(vend2) && ratio > 0.0;
  const double v = second ? vend2 : vend1;
  const double t = second ? total2 : total1;
  if (Present(v)) {
    if (ratio >= 1.0) {
      meter1.Book(v, t);
    } else {
      // One reported volume is split by the configured ratio: 40 at 0.25 gives 10 and 30. NaN is
      // passed as totaliser because the one reading covers both parts and would book the full
      // amount on a meter.
      meter1.Book(ratio * v, kNaN);
      meter2.Book((1.0 - ratio) * v, kNaN);
    }
  }
  if (Present(vend2) && !second) {
    meter1.Book(ratio * vend2, kNaN);
    meter2.Book((1.0 - ratio) * vend2, kNaN);
  }
}

// ---- cPump ------------------------------------------------------------------------------

cHose* cPump::FindHose(std::int32_t id) const {
  for (const auto& h : hoses_)
    if (h->Id() == id) return h.get();
  return nullptr;
}

cHose* cPump::AddHose(std::int32_t id) {
  if (cHose* h = FindHose(id)) return h;
  hoses_.push_back(std::make_unique<cHose>(id, this, site_));
  return hoses_.back().get();
}

void cPump::Status(int pumpStatus, std::int32_t hoseId, int hoseStatus) {
  switch (pumpStatus) {
    case 0: {
      const int state = hoseStatus != 0 ? kStateActive : kStateIdle;
      cHose* hose = FindHose(hoseId);
      logMessage(LOG_PRI_DEBUG, "Sale: HoseState Id:%d state:%d %c", hoseId, hoseStatus, hose ? '1' : 'A');
      if (hose) {
        hose->StateChange(state);
        // The named hose is changed first, so a line shared with the others already sees it active
        // when they go idle.
        for (const auto& h : hoses_)
          if (h.get() != hose) h->StateChange(kHoseIdleRequest);
      } else {
        // No such hose on this pump: the state is applied to all of its hoses.
        for (const auto& h : hoses_) h->StateChange(state);
      }
      break;
    }
    case 1:
      for (const auto& h : hoses_) h->StateChange(kHoseLinkLost);
      break;
    case 2:
      timer.Start(kPumpTimerMs);
      for (const auto& h : hoses_) h->StateChange(kHoseLinkRestored);
      break;
    default:
      break;
  }
}

}  // namespace zem::sales
