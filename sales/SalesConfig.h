// The sales configuration rows: tb_tank and tb_hosemap through CDazTable (strict policy:
// the first failing DataAccess call ends a load), tb_stp and tb_passwd read directly,
// the model built from them, and the write of a hose's meter offsets.
//
// Hose rows are keyed by their (pump, hose) pair: every pair gets its own row id for the
// life of the key table, so no two hoses share an element; two rows of one pair keep the
// later row's values and are warned about.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/DazTable.h"

namespace zem::sales {

class cSite;

struct TankRowValues {
  std::int32_t id = 0;
  std::int32_t groupId = 0;
};

struct HoseRowValues {
  std::int32_t pump = 0, hose = 0, line1 = 0, line2 = 0;
  double factor1 = 1.0, factor2 = 1.0, ratio = 1.0;
};

struct StpRowValues {
  std::int32_t tank = 0, line = 0, limAddr = 0, limLine = 0;
};

class TankRow final : public CDazRecord, public CDazItem {
 public:
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_OK; }
  std::int32_t GetId() override { return values.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;

  TankRowValues values;
};

// The row ids of the (pump, hose) pairs, and the pairs seen in the current load.
class HoseKeys {
 public:
  std::int32_t IdOf(std::int32_t pump, std::int32_t hose);
  // False when the pair was seen before in this load.
  bool Seen(std::int32_t id) { return seen_.insert(id).second; }
  void NewLoad() { seen_.clear(); }

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> ids_;
  std::set<std::int32_t> seen_;
};

class HoseRow final : public CDazRecord, public CDazItem {
 public:
  explicit HoseRow(HoseKeys* keys = nullptr) : keys_(keys) {}
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_OK; }
  std::int32_t GetId() override { return id_; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;

  HoseRowValues values;

 private:
  HoseKeys* keys_;
  std::int32_t id_ = 0;
};

class TankTableInfo final : public CDazTableInfo {
 public:
  CDazItem* CreateItem() override { return new (std::nothrow) TankRow(); }
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return {}; }
  std::string TableName() override { return "tb_tank"; }
  std::string SelectText() override { return "SELECT * FROM tb_tank"; }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return {}; }
};

class HoseTableInfo final : public CDazTableInfo {
 public:
  CDazItem* CreateItem() override { return new (std::nothrow) HoseRow(); }
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return {}; }
  std::string TableName() override { return "tb_hosemap"; }
  std::string SelectText() override { return "SELECT * FROM tb_hosemap"; }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return {}; }
};

// The two tables of the manager with their load.
class SalesTables {
 public:
  SalesTables() : tanks_(DazErrorPolicy::kStrict), hoses_(DazErrorPolicy::kStrict) {}
  // LoadAll of both; a failed table keeps its earlier rows (its code is returned).
  HRESULT Load();
  std::vector<TankRowValues> Tanks() const;
  std::vector<HoseRowValues> Hoses() const;

 private:
  TankTableInfo tankInfo_;
  HoseTableInfo hoseInfo_;
  HoseKeys keys_;
  CDazTable tanks_;
  CDazTable hoses_;
};

// Every row of tb_stp in order (as far as read before a failure).
HRESULT ReadStpRows(std::vector<StpRowValues>* rows);
// The volume unit of the log texts from tb_passwd (kUnitLitre etc.); S_FALSE and *unit
// untouched when the preference has fewer than three fields or no row.
HRESULT ReadVolumeUnit(int* unit);
// Adds the tanks, STPs and hoses to a cleared model and marks the connected tanks. The
// main tank of a manifold group is the smallest tank id of the group over all rows.
void BuildModel(cSite& site, const std::vector<TankRowValues>& tanks, const std::vector<StpRowValues>& stps,
                const std::vector<HoseRowValues>& hoses);
// Writes the offsets into the hose's tb_hosemap row; the first failing call's code, or
// E_FAIL when the hose has no row.
HRESULT WriteHoseOffsets(std::int32_t pump, std::int32_t hose, double offset1, double offset2);

}  // namespace zem::sales
