/*
 * Passes a tank's incoming data to its acquisition and carries the decisions of its activity state
 * to the whole manifold group. Segments start, stop and split together on this tank and its linked
 * tanks, under one shared segment id and test id. At a cut the builders are closed first, then the
 * accumulators and handlers take the result, and only after that may a split segment continue.
 */
#include "sldengine/EngineTank.h"

namespace zem::sld {

// Counting up from 0 never yields 0, which TakeTestIdIfNone reads as no id given yet.
int NextEngineId(int& last) {
  last = last >= 99999 ? 1 : last + 1;
  return last;
}

// ---- TankData ----

void TankData::Temperature(double ts, double tu, int number, double value) {
  if (tank_) tank_->Acquisition().Temperature(ts, tu, number, value);
}

void TankData::Water(double ts, double tu, double level) {
  if (tank_) tank_->Acquisition().Water(ts, tu, level);
}

void TankData::Product(double ts, double tu, double level) {
  if (!tank_) return;
  tank_->Acquisition().Product(ts, tu, level);
  // Reported after the acquisition has run, so any segment this sample cut has already been
  // handled.
  if (tank_->Host()) tank_->Host()->RecordProductTime(tu);
}

void TankData::Density(double ts, double tu, double value) {
  if (tank_) tank_->Acquisition().Density(ts, tu, value);
}

void TankData::TankStatus(double ts, double tu, int status) {
  if (tank_) tank_->Acquisition().TankStatus(ts, tu, static_cast<std::uint32_t>(status));
}

void TankData::PumpStatus(double ts, double tu, int status) {
  if (tank_) tank_->Acquisition().PumpStatus(ts, tu, static_cast<std::uint32_t>(status));
}

void TankData::VCF(double, double, double value) {
  if (tank_) tank_->Acquisition().VCF(value);
}

void TankData::TemperatureAll(double ts, double tu, double t1, double t2, double t3, double t4,
                              double t5) {
  const double t[5] = {t1, t2, t3, t4, t5};
  for (int n = 1; n <= 5; ++n) Temperature(ts, tu, n, t[n - 1]);
}

// ---- EngineTank ----

EngineTank::EngineTank(int id, EngineHost* host)
    : id_(id),
      host_(host),
      config_(&conversion_, &density_),
      data_(this),
      acquisition_(*this),
      activity_(*this),
      delivery_(*this),
      throughput_(*this),
      storedTemperature_(*this),
      builder_(*this),
      test_(*this) {
  // Linked in the body, when both tables are constructed; conversion_ is declared ahead of them.
  conversion_.LinkTables(&strapping_, &correction_);
}

EngineTank::~EngineTank() {
  config_.Detach();
  data_.Detach();
}

void EngineTank::SetGroupId(int groupId) {
  groupId_ = groupId;
  config_.SetGrouped(groupId != 0);
}

void EngineTank::SetGroupLinks(bool lead, EngineTank* first, EngineTank* second) {
  lead_ = lead;
  links_ = {first, second};
}

int EngineTank::CoveredThermistorCount(double level) const {
  return zem::sld::CoveredThermistorCount(data_.Layout(), level);
}

double EngineTank::ProductTemperature(const LevelSnapshot& s) const {
  return zem::sld::ProductTemperature(&data_.Layout(), s);
}

double EngineTank::ReferenceHeight() const {
  return zem::sld::ReferenceHeight(data_.Layout(), conversion_);
}

// Looks at this tank's id only, and writes a new one to the linked tanks as well. Without a host
// it returns 0.
int EngineTank::TakeTestIdIfNone() {
  if (RunningTestId() != 0 || !host_) return RunningTestId();
  const int id = host_->NextTestId();
  ForGroup([&](EngineTank& t) { t.SetRunningTestId(id); });
  return id;
}

// Expects the builders to be truncated or split already.
void EngineTank::EndSegments() {
  // Every accumulator first (only the group's lead acts), so that each handler sees its
  // tank's segment evaluated, whichever member's activity cut it.
  ForGroup([](EngineTank& t) { t.test_.OnSegmentEnd(t.builder_); });
  ForGroup([](EngineTank& t) {
    if (t.segmentEnd_) t.segmentEnd_->OnSegmentEnd(t);
  });
}

bool EngineTank::StartSegment(double t) {
  // This tank's own quiet flag is the caller's to check. The last member to turn quiet thus starts
  // the segment for the group.
  for (EngineTank* link : links_)
    if (link && !link->activity_.Has(kQuiet)) return false;
  if (!host_) return false;
  TakeTestIdIfNone();
  const int id = host_->NextSegmentId();
  ForGroup([&](EngineTank& tank) { tank.builder_.Start(t, id); });
  return true;
}

bool EngineTank::InterruptSegment(double t) {
  if (!builder_.Running()) return false;
  ForGroup([&](EngineTank& tank) { tank.builder_.Truncate(t); });
  EndSegments();
  return true;
}

bool EngineTank::SplitSegment(double t) {
  if (!builder_.Running() || !host_) return false;
  // The first two thirds are closed and the last third carries on: started at 0 h and split at 3
  // h, the cut lies at 2 h. Quiet then counts from 2 h, so the next split comes after 5 h.
  const double cut = t - (t - builder_.StartTime()) / 3.0;
  ForGroup([&](EngineTank& tank) { tank.builder_.Split(cut); });
  TakeTestIdIfNone();
  EndSegments();
  const int id = host_->NextSegmentId();
  ForGroup([&](EngineTank& tank) {
    tank.builder_.Continue(id);
    tank.activity_.SetQuietStart(cut);
  });
  return true;
}

void EngineTank::OnDeliveryBegin() {
  ForGroup([](EngineTank& t) { t.delivery_.Begin(); });
}

bool EngineTank::OnDeliveryEnd() {
  // The last member to leave its pending state ends the delivery for the group; Evaluate has
  // cleared this tank's own flag before calling.
  for (EngineTank* link : links_)
    if (link && link->activity_.Has(kDeliveryPending)) return false;
  ForGroup([](EngineTank& t) { t.delivery_.End(); });
  // A separate pass, so that every member has ended before the first one accepts.
  ForGroup([](EngineTank& t) { t.delivery_.Accept(); });
  return true;
}

// Acts on this tank alone, not on its links.
void EngineTank::MarkStartup(double t) { delivery_.MarkStartup(t); }

}  // namespace zem::sld
