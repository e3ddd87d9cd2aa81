/*
 * Turns the joined detector and pump rows into line configurations and keeps one element for each
 * line. LoadLines reads every row through a CLldLineRecord, whose values CopyFrom hands to the
 * element; the elements come from the factory, or are plain value holders without one.
 */
#include "lld/LldLineTable.h"

#include <cmath>
#include <new>

namespace zem::lld {
namespace {

class PlainLine final : public CLldLineItem {
 public:
  void Destroy() override { delete this; }
  const LldLineConfig& Config() const override { return config_; }

 protected:
  void SetConfig(const LldLineConfig& config) override { config_ = config; }

 private:
  LldLineConfig config_;
};

}  // namespace

std::int32_t CLldLineRecord::ReadRow(IROWKX* row) {
  // Filled from defaults for each row, so a limit without value cannot carry over from the row
  // read before.
  Values v;
  v.id = Int(row, "lld_id");
  v.vornLine = Int(row, "stp_line");
  v.sensorAddress = Int(row, "stp_probe");
  v.tankId = Int(row, "stp_tank");
  v.stpSettle = Int(row, "lld_stp_settle");
  v.stpOn = Int(row, "lld_stp_on");
  v.stpOff = Int(row, "lld_stp_off");
  v.margin = Double(row, "lld_margin");
  v.stabilizedFlow = Double(row, "lld_stabilized_flow");
  v.catastrophicLimit = Int(row, "lld_catastrophic_limit");
  v.createTime = StampFromDate(Date(row, "lld_create_time"));
  // A flow-meter limit without value keeps the algorithm's default.
  auto limit = [&](const char* name, double& field) {
    const double d = Double(row, name);
    if (!std::isnan(d)) field = d;
  };
  limit("lld_fmalf_threshold", v.flowMeter.threshold);
  limit("lld_fmalf_stable2max", v.flowMeter.stableToMax);
  limit("lld_fmalf_min_val", v.flowMeter.minValue);
  limit("lld_fmalf_min_samples", v.flowMeter.minSamples);
  limit("lld_fmalf_diff_limit", v.flowMeter.diffLimit);
  v.visible = Text(row, "lld_visible") == "Y";
  // Any mode other than 0 enables the line, whereas only the exact text "Y" makes it visible.
  v.enabled = Int(row, "lld_mode") != 0;
  values = v;
  return v.id;
}

CDazItem* CLldLineTable::Info::CreateItem() {
  if (factory_) return factory_();
  // Gives null when memory runs out instead of throwing.
  return new (std::nothrow) PlainLine();
}

CLldLineTable::CLldLineTable(std::shared_ptr<LldLock> lock, Factory factory)
    : info_(std::move(lock), std::move(factory)) {}

HRESULT CLldLineTable::LoadLines() {
  CLldLineRecord record;
  return table_.LoadAll(record, info_);
}

// Takes no lock itself: hold the lock while using the pointer, or take a reference under it as
// CLldManager::LineById does.
CLldLineItem* CLldLineTable::ById(int id) const {
  const int at = table_.IndexOfId(id);
  return at < 0 ? nullptr : At(at);
}

void CLldLineTable::Clear() {
  info_.Lock();
  table_.Clear();
  info_.Unlock();
}

}  // namespace zem::lld
