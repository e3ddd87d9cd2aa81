// The manager's tank table: a CZovTank for every row of tb_tank joined with tb_tankex
// (tnk_id above 0), in the query's order. A reload refreshes known tanks in place, appends
// new ones and destroys vanished ones; the load takes the manager lock to apply the rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DazTable.h"
#include "zov/ZovTank.h"

namespace zem::zov {

inline constexpr const char* kZovTankQuery =
    "SELECT * FROM tb_tank INNER JOIN tb_tankex ON tb_tank.tnk_id = tb_tankex.tnk_id";

class CZovTankTable {
 public:
  CZovTankTable(CZovTankOwner& owner, std::shared_ptr<ZovManagerLock> lock);

  HRESULT Load();
  // Destroys every tank (the lock taken).
  void Clear();
  // The caller holds the lock for these and for the tank it uses.
  int Count() const { return table_.GetCount(); }
  CZovTank* At(int index) const { return static_cast<CZovTank*>(table_.At(index)); }
  CZovTank* ById(std::int32_t tankId) const;

 private:
  class Info final : public CDazTableInfo {
   public:
    Info(CZovTankOwner& owner, std::shared_ptr<ZovManagerLock> lock) : owner_(owner), lock_(std::move(lock)) {}
    CDazItem* CreateItem() override;
    void Lock() override { lock_->lock(); }
    void Unlock() override { lock_->unlock(); }
    std::string DatabaseName() override { return {}; }
    std::string TableName() override { return "tb_tank"; }
    std::string SelectText() override { return kZovTankQuery; }
    std::string WhereAllText() override { return {}; }
    std::string WhereIdText() override { return " WHERE tb_tank.tnk_id = "; }

   private:
    CZovTankOwner& owner_;
    std::shared_ptr<ZovManagerLock> lock_;
  };

  Info info_;
  CDazTable table_{DazErrorPolicy::kLenient};
};

}  // namespace zem::zov
