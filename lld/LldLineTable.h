// The configured lines: tb_lldetector joined with tb_stp, only lines with a VLLD sensor
// (stp_probe > 0), keyed by lld_id. Rows are read only. A load refreshes the existing
// items in place, makes new ones by the factory and destroys vanished ones, so that a
// line object keeps its identity across reloads; a load that fails changes no item
// (CDazTable::LoadAll applies the rows only once all were read).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lld/LldRecord.h"
#include "lld/LldStatistics.h"

namespace zem::lld {

struct LldLineConfig {
  int id = 0;              // lld_id
  int vornLine = 0;        // stp_line
  int sensorAddress = 0;   // stp_probe
  int tankId = 0;          // stp_tank
  int stpSettle = 0;       // lld_stp_settle, s
  int stpOn = 0;           // lld_stp_on, s
  int stpOff = 0;          // lld_stp_off, s
  double margin = 0.0;     // lld_margin
  double stabilizedFlow = 0.0;  // lld_stabilized_flow
  int catastrophicLimit = 0;    // lld_catastrophic_limit
  LldStamp createTime;          // lld_create_time (a DATE only)
  FlowMeterLimits flowMeter;    // lld_fmalf_*
  bool visible = false;         // lld_visible "Y"
  bool enabled = false;         // lld_mode not 0
};

class CLldLineRecord final : public CLldRecord {
 public:
  using Values = LldLineConfig;
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }  // configuration: never written here
  std::int32_t GetId() override { return values.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
};

// An element of the line table: a line object, or the plain values.
class CLldLineItem : public CDazItem {
 public:
  virtual const LldLineConfig& Config() const = 0;
  void CopyFrom(CDazRecord& record) override { SetConfig(static_cast<CLldLineRecord&>(record).values); }
  void CopyTo(CDazRecord& record) override { static_cast<CLldLineRecord&>(record).values = Config(); }

 protected:
  virtual void SetConfig(const LldLineConfig& config) = 0;
};

class CLldLineTable {
 public:
  using Factory = std::function<CLldLineItem*()>;
  // factory: a new line element (null: a plain one holding the values).
  CLldLineTable(std::shared_ptr<LldLock> lock, Factory factory = nullptr);

  HRESULT LoadLines();
  // Destroys every line element.
  void Clear();
  int Count() const { return table_.GetCount(); }
  CLldLineItem* At(int index) const { return static_cast<CLldLineItem*>(table_.At(index)); }
  CLldLineItem* ById(int id) const;

 private:
  class Info final : public CLldTableInfo {
   public:
    Info(std::shared_ptr<LldLock> lock, Factory factory) : CLldTableInfo(std::move(lock)), factory_(std::move(factory)) {}
    CDazItem* CreateItem() override;
    std::string TableName() override { return "tb_lldetector"; }
    std::string SelectText() override {
      return "SELECT * FROM (tb_lldetector INNER JOIN tb_stp ON lld_id = stp_id) WHERE stp_probe > 0";
    }
    std::string WhereAllText() override { return {}; }
    std::string WhereIdText() override { return " AND lld_id = "; }

   private:
    Factory factory_;
  };

  Info info_;
  CDazTable table_{DazErrorPolicy::kLenient};
};

}  // namespace zem::lld
