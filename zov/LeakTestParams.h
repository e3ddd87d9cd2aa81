// The statistical leak test parameters of each tank: the tb_leakdetect rows of tanks
// (ldp_object 1) of the statistical test (ldp_type 3) with the rate code 2, in a
// collection keyed by tank id. The manager reads them when it configures a tank and
// never writes or deletes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DazTable.h"

namespace zem::zov {

// One tank's parameters; the initial values are those of a tank without a row.
struct CLeakTestParams {
  std::uint32_t howOften = 1209600;  // ldp_howoften, s between tank reports (14 days)
  std::uint32_t noSeldom = 0;        // ldp_noseldom, s of grace before a report is overdue
  std::uint32_t time = 0;            // ldp_time, s after midnight
  std::int32_t wday = 0;             // ldp_wday, 1 Monday .. 7 Sunday, 0 none
  bool confirm = false;              // bit 1 (value 2) of ldp_flags
  std::int32_t flags = 0;            // ldp_flags; bit 0 (value 1) is the configured LC mode
};

inline constexpr std::int32_t kLeakDetectTankObject = 1;
inline constexpr std::int32_t kLeakDetectStatisticalType = 3;
inline constexpr std::int32_t kLeakDetectStatisticalRate = 2;

class CLeakTestRow final : public CDazRecord, public CDazItem {
 public:
  // A row of another object, type or rate code gives -1 (not used); else the tank id.
  std::int32_t ReadRow(IROWKX* row) override;
  // The rows are never written: S_FALSE, nothing changed.
  HRESULT WriteRow(IROWKX* row) override;
  std::int32_t GetId() override { return tankId; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }

  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;

  std::int32_t tankId = 0;  // ldp_objectid
  CLeakTestParams params;
};

class CLeakTestRowClass final : public CDazRecordClass {
 public:
  CDazItem* CreateItem() override;
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return {}; }
  std::string TableName() override { return "tb_leakdetect"; }
  std::string SelectText() override;
  // No one-row use (the rows are never written or deleted): these texts make no
  // statement of their own.
  std::string DeleteText() override { return SelectText(); }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return {}; }
};

class CLeakTestTable final : public CDazTable {
 public:
  CLeakTestTable() : CDazTable(DazErrorPolicy::kLenient) {}
  // Adds or refreshes the item of every accepted row and drops the items of tanks
  // without one; a failed load changes no item.
  HRESULT Load();
  // The parameters of the first item of the tank, or null. No lock is taken: the manager
  // keeps loading and reading apart.
  const CLeakTestParams* ParamsOf(std::int32_t tankId) const;
};

}  // namespace zem::zov
