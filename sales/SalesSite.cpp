// The site: building the model, the operations of the manager's messages, the group
// buffer of tank-level transactions, the tick and the changed tanks.
#include <algorithm>
#include <cmath>

#include "common/ConvertUnit.h"
#include "platform/log/Log.h"
#include "sales/SalesModel.h"

namespace zem::sales {

namespace {
constexpr double kMinimumFactor = 0.001;
// A group buffer holding this many transactions is run before the next one is kept.
constexpr std::size_t kGroupBufferLimit = 101;
constexpr std::uint32_t kUnitCodeLitre = 0x31;
constexpr std::uint32_t kUnitCodeUsGallon = 0x34;
constexpr std::uint32_t kUnitCodeImperialGallon = 0x35;
}  // namespace

// ---- building ---------------------------------------------------------------------------

void cSite::Clear() {
  // The parts point at one another with raw pointers, so all four lists are emptied together,
  // users before what they use. A pointer obtained from a Find method earlier dangles afterwards.
  pumps_.clear();
  lines_.clear();
  stps_.clear();
  tanks_.clear();
}

cTank* cSite::AddTank(std::int32_t id, std::int32_t groupId) {
  if (id == 0) return nullptr;
  if (cTank* t = FindTank(id)) return t;
  tanks_.push_back(std::make_unique<cTank>(id, groupId, this));
  return tanks_.back().get();
}

// Both tanks must have been added already; a row naming an unknown one has no effect and is not
// logged.
void cSite::JoinGroup(std::int32_t id, std::int32_t mainId) {
  cTank* tank = FindTank(id);
  cTank* main = FindTank(mainId);
  if (tank && main) tank->JoinGroupOf(main);
}

bool cSite::AddStp(std::int32_t tankId, std::int32_t lineId, std::int32_t limAddr, std::int32_t limLine) {
  cLine* line = nullptr;
  if (lineId != 0) {
    // The line is made before the row is checked, so AddHose can find it even when the row gives
    // no STP.
    line = FindLine(lineId);
    if (!line) {
      lines_.push_back(std::make_unique<cLine>(lineId, this));
      line = lines_.back().get();
    }
  }
  cTank* tank = FindTank(tankId);
  std::int32_t pnetId = limAddr;
  int channel = limLine;
  if (limAddr < 0 || limLine < 0) {
    // The counter starts at -100, so the first such row gets -101 and the next -102. Each gets an
    // STP of its own, since FindStp cannot match a fresh id.
    pnetId = --stpIdCounter_;  // never matches a LIM unit
    channel = 0;
  }
  // The channel later indexes the four relays in LimState, so 4 and above must not get through.
  if (pnetId == -1 || channel < 0 || channel > 3) return false;
  cStp* stp = FindStp(pnetId, channel);
  if (!stp) {
    stps_.push_back(std::make_unique<cStp>(pnetId, channel));
    stp = stps_.back().get();
  }
  if (tank) tank->AddStp(stp);
  stp->tank = tank;
  // An STP whose tank is unknown is not entered in the line.
  if (line && stp->tank) line->AddStp(stp);
  stp->line = line;
  return true;
}

cHose* cSite::AddHose(std::int32_t pumpId, std::int32_t hoseId, std::int32_t line1, std::int32_t line2, double factor1,
                      double factor2, double ratio) {
  if (pumpId <= 0 || hoseId <= 0) return nullptr;
  cPump* pump = FindPump(pumpId);
  if (!pump) {
    pumps_.push_back(std::make_unique<cPump>(pumpId, this));
    pump = pumps_.back().get();
  }
  cHose* hose = pump->AddHose(hoseId);
  hose->ratio = ratio;
  // A factor of 0 or -2 becomes 0.001. std::max returns its first argument when the comparison
  // fails, so a NaN passes through here and is replaced by 1.0 below. Both factors must be final
  // before AttachHose takes them into the line's average.
  hose->meter1.factor = std::max(factor1, kMinimumFactor);
  hose->meter2.factor = std::max(factor2, kMinimumFactor);
  if (std::isnan(hose->meter1.factor)) hose->meter1.factor = 1.0;
  if (std::isnan(hose->meter2.factor)) hose->meter2.factor = 1.0;
  const bool lines = line1 >= 0 && line2 >= 0;
  hose->meter1.line = lines ? FindLine(line1) : nullptr;
  hose->meter2.line = lines ? FindLine(line2) : nullptr;
  if (hose->meter1.line) hose->meter1.line->AttachHose(hose, hose->meter1.factor);
  if (hose->meter2.line) hose->meter2.line->AttachHose(hose, hose->meter2.factor);
  return hose;
}

void cSite::MarkConnected(std::int32_t tankId) {
  if (cTank* t = FindTank(tankId)) t->connected = true;
}

void cSite::SetSiteMode(int mode) {
  siteMode_ = mode;
  // Tick ends mode 1 when this timer runs out. Mode 0 has no timer and lasts until the next call
  // of this method.
  if (mode == kSiteModeRestored) siteTimer_.Start(kSiteTimerMs);
}

// ---- messages ---------------------------------------------------------------------------

void cSite::PumpTransaction(std::int32_t pumpId, std::int32_t hoseId, double vend1, double vend2, double total1,
                            double total2, double maximum) {
  cHose* hose = FindHose(pumpId, hoseId);
  const unsigned pump = static_cast<unsigned>(pumpId), nozzle = static_cast<unsigned>(hoseId);
  if (!hose) {
    logMessage(LOG_PRI_DEBUG, "Sales: Unknown transaction from pump: %u nozzle: %u values: %.3f %s : %.3f %s", pump,
               nozzle, InSiteUnit(vend1), UnitText(), InSiteUnit(vend2), UnitText());
    // Volumes up to 0.001 litres from an unknown hose stay at debug level; only a real sale that
    // cannot be attributed raises a warning.
    if (vend1 > kPresentVolume || vend2 > kPresentVolume)
      logMessage(LOG_PRI_WARNING,
                 "Sales: Unknown transaction from pump: %u nozzle: %u values: %.3f : %.3f %s  [%.3f : %.3f][%.2f : %.2f]",
                 pump, nozzle, InSiteUnit(vend1), InSiteUnit(vend2), UnitText(), vend1, vend2, total1, total2);
    return;
  }
  if (!hose->HasLine()) {
    logMessage(LOG_PRI_DEBUG, "ignored transaction from pump: %u nozzle: %u values: %.3f %s : %.3f %s", pump, nozzle,
               InSiteUnit(vend1), UnitText(), InSiteUnit(vend2), UnitText());
    return;
  }
  logMessage(LOG_PRI_DEBUG, "entered from pump: %u nozzle: %u values: %.3f %s : %.3f %s", pump, nozzle,
             InSiteUnit(vend1), UnitText(), InSiteUnit(vend2), UnitText());
  // Both meters are offered the maximum before the sale is booked, so that the booking works with
  // it.
  hose->meter1.TakeMaximum(maximum);
  hose->meter2.TakeMaximum(maximum);
  hose->Transaction(vend1, vend2, total1, total2);
}

void cSite::TankTransaction(std::int32_t tankId, double vend, double totalizer, double maximum) {
  cTank* tank = FindTank(tankId);
  if (!tank) {
    logMessage(LOG_PRI_WARNING, "Sales: Unknown transaction %d sale=%lf total=%lf", tankId, vend, totalizer);
    return;
  }
  if (groupOpen_) {
    // With 101 transactions held, the next one makes GroupClose book them all and GroupOpen start
    // afresh, and then becomes the first of the new buffer. The buffer holds tank ids, not
    // pointers, so a Clear in between leaves nothing dangling.
    if (buffer_.size() >= kGroupBufferLimit) {
      GroupClose();
      GroupOpen();
    }
    buffer_.push_back({tankId, vend, totalizer, maximum});
    return;
  }
  tank->Transaction(vend, totalizer, maximum);
}

void cSite::PumpStatus(std::int32_t pumpId, int pumpStatus, std::int32_t hoseId, int hoseStatus) {
  if (cPump* pump = FindPump(pumpId)) pump->Status(pumpStatus, hoseId, hoseStatus);
  else logMessage(LOG_PRI_DEBUG, "Sales: status %d of unknown pump %d ignored", pumpStatus, pumpId);
}

void cSite::TankStatus(std::int32_t tankId, int state) {
  // The message value 0 means idle and any other value active, so this path cannot set a tank to
  // unknown.
  if (cTank* tank = FindTank(tankId)) tank->StateChange(state == 0 ? kStateIdle : kStateActive);
  else logMessage(LOG_PRI_DEBUG, "Sales: status %d of unknown tank %d ignored", state, tankId);
}

void cSite::GroupOpen() {
  // Transactions still held when a group is opened again are discarded, each with a warning. On
  // the path from a full buffer there are none, since GroupClose has just emptied it.
  for (const BufferedTransaction& b : buffer_)
    logMessage(LOG_PRI_WARNING, "Sales: group transaction lose for tank %d", b.tank);
  buffer_.clear();
  groupOpen_ = true;
}

void cSite::GroupClose() {
  // The flag must fall before the loop, or TankTransaction would buffer each entry again instead
  // of booking it. The entries run in order of arrival from a local list, and closing with an
  // empty buffer books nothing.
  groupOpen_ = false;
  std::vector<BufferedTransaction> run;
  run.swap(buffer_);
  for (const BufferedTransaction& b : run) TankTransaction(b.tank, b.vend, b.totalizer, b.maximum);
}

void cSite::LimState(std::int32_t pnetId, int state, const int relay[4]) {
  const auto n = std::count_if(stps_.begin(), stps_.end(), [pnetId](const auto& s) { return s->pnetId == pnetId; });
  logMessage(LOG_PRI_DEBUG, "cSite::LimState Id:%d State:%d stp_size:%d %d %d %d %d", pnetId, state,
             static_cast<int>(n), relay[0], relay[1], relay[2], relay[3]);
  for (const auto& s : stps_) {
    if (s->pnetId != pnetId) continue;
    int next = s->state;
    // State 0 means the relay values count: a nonzero relay makes the STP active, zero makes it
    // idle. State -1 makes it unknown, and any other state leaves it as it was.
    if (state == 0) next = relay[s->channel] != 0 ? kStateActive : kStateIdle;
    else if (state == -1) next = kStateUnknown;
    if (next == s->state) continue;
    // The new state is stored before the line is told, so the line finds it on the STP. An
    // unchanged STP is skipped above and causes no recalculation.
    s->state = next;
    if (s->line) s->line->StpStateChange(s.get());
  }
}

void cSite::Tick() {
  // This comes first so that the tank loop below sees the new mode in the same tick.
  if (siteMode_ == kSiteModeRestored && siteTimer_.Expired()) siteMode_ = kSiteModeNormal;
  for (const auto& pump : pumps_) {
    const auto& hoses = pump->Hoses();
    // The first hose stands for the whole pump: if it is still in state 0 when the pump's timer
    // has run out, a zero status is fed in for it as if it had been received.
    if (!hoses.empty() && hoses.front()->state == kHoseLinkRestored && pump->timer.Expired())
      pump->Status(0, hoses.front()->Id(), 0);
    for (const auto& hose : hoses) {
      // An ended transaction is held until the hose's timer expires, a received one is cleared at
      // the next tick. The state is reset before the lines are told, and only an idle hose tells
      // them.
      if ((hose->trState == kTrEnded && hose->timer.Expired()) || hose->trState == kTrReceived) {
        hose->trState = kTrNone;
        if (hose->Idle()) hose->TellLines();
      }
    }
  }
  for (const auto& tank : tanks_) {
    // No hose draws through this tank's STPs, so pump data cannot settle its state; after the
    // timer it is taken as idle. A tank fed by a protocol is left alone.
    if (tank->Unreachable() && tank->state == kStateUnknown && tank->feedMode == 0 && tank->timer.Expired())
      tank->StateChange(kStateIdle);
    // ReportedStatus stops returning a fixed 1 once the mode is normal, so each main tank is
    // marked for announcement. Storing lastSiteMode afterwards makes this happen once per change
    // of mode.
    if (tank->IsMain() && siteMode_ == kSiteModeNormal && tank->lastSiteMode != kSiteModeNormal)
      tank->statusMark = true;
    tank->lastSiteMode = siteMode_;
  }
}

void cSite::SetProtocolMode(int mode) {
  protocolMode_ = mode;
  for (const auto& t : tanks_) t->SetFeedMode(mode);
}

bool cSite::ChangeHoseOffsets(std::int32_t pump, std::int32_t hoseId, double offset1, double offset2) {
  cHose* hose = FindHose(pump, hoseId);
  if (!hose) return false;
  const auto change = [](cMeter& m, double offset) {
    const double old = m.factor;
    // An offset of 0.02 gives the factor 1.02, and -1 gives 0, which is raised to 0.001. The old
    // factor is kept because the line needs both values to correct its average.
    m.factor = std::max(1.0 + offset, kMinimumFactor);
    if (m.line) m.line->ChangeFactor(old, m.factor);
  };
  change(hose->meter1, offset1);
  change(hose->meter2, offset2);
  return true;
}

// ---- reads ------------------------------------------------------------------------------

cTank* cSite::FindTank(std::int32_t id) const {
  for (const auto& t : tanks_)
    if (t->Id() == id) return t.get();
  return nullptr;
}

cPump* cSite::FindPump(std::int32_t id) const {
  for (const auto& p : pumps_)
    if (p->Id() == id) return p.get();
  return nullptr;
}

cHose* cSite::FindHose(std::int32_t pump, std::int32_t hose) const {
  const cPump* p = FindPump(pump);
  return p ? p->FindHose(hose) : nullptr;
}

cLine* cSite::FindLine(std::int32_t id) const {
  for (const auto& l : lines_)
    if (l->Id() == id) return l.get();
  return nullptr;
}

cStp* cSite::FindStp(std::int32_t pnetId, int channel) const {
  for (const auto& s : stps_)
    if (s->pnetId == pnetId && s->channel == channel) return s.get();
  return nullptr;
}

// Meant to be called until it returns false. Each call searches from the first tank again, so a
// tank marked anew between two calls is reported again with its latest values. When nothing is
// marked, out is left untouched.
bool cSite::TakeNextChange(TankData* out) {
  for (const auto& t : tanks_) {
    if (!t->dataMark && !t->statusMark) continue;
    out->id = t->Id();
    out->totalizer = t->totalizer;
    out->totalizerComp = t->totalizerComp;
    out->sale = t->lastSale;
    out->saleComp = t->lastSaleComp;
    out->dataType = t->feedMode;
    out->data = t->dataMark;
    out->status = t->statusMark;
    out->statusValue = ReportedStatus(*t);
    // The marks are cleared only after both have been copied, since the caller learns from the
    // copies what changed.
    t->dataMark = t->statusMark = false;
    return true;
  }
  return false;
}

std::int32_t cSite::ReportedStatus(const cTank& tank) const {
  // Outside normal mode the tank counts as busy whatever its state. In normal mode only idle (3)
  // gives 0; active (2) and unknown (0) both give 1.
  if (siteMode_ != kSiteModeNormal) return 1;
  return tank.groupStatus == kStateIdle ? 0 : 1;
}

double cSite::InSiteUnit(double litres) const {
  // UnitText must have the same cases and the same default, or the log would show a volume beside
  // the wrong unit.
  switch (volumeUnit_) {
    case kUnitUsGallon: return ConvertUnit(litres, kUnitCodeLitre, kUnitCodeUsGallon);
    case kUnitImperialGallon: return ConvertUnit(litres, kUnitCodeLitre, kUnitCodeImperialGallon);
    default: return litres;
  }
}

const char* cSite::UnitText() const {
  switch (volumeUnit_) {
    case kUnitUsGallon: return "gal";
    case kUnitImperialGallon: return "igal";
    default: return "ltr";
  }
}

}  // namespace zem::sales
