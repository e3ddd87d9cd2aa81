// Inventory storage: one tb_inventory row per requesting tank, written through DataAccess
// on the caller's thread with the tank-list lock held.
//
// Store codes: 0 every requested row stored; -1 the DataAccess object could not be
// created; -4 the table could not be opened; -5 AddNew failed; -6 Update failed; -7 a
// requesting tank has no product level. A row that was not stored keeps its tank's
// request, so the worker's next acting second tries again; each code is logged once per
// request. Only stored rows are announced (NewReport, type 32).
#pragma once

#include "common/DataAccessSession.h"

namespace zem::tanks {

class CTank;

inline constexpr int kInventoryNoObject = -1;
inline constexpr int kInventoryNoTable = -4;
inline constexpr int kInventoryAddNewFailed = -5;
inline constexpr int kInventoryUpdateFailed = -6;
inline constexpr int kInventoryNoLevel = -7;

// tb_inventory opened for new rows; closed when it goes. A failed DataAccess call goes to
// the error hook unless the pass only retries requests whose failure was logged already.
class InventoryTable {
 public:
  explicit InventoryTable(bool logFailures) : logFailures_(logFailures) {}
  ~InventoryTable();
  InventoryTable(const InventoryTable&) = delete;
  InventoryTable& operator=(const InventoryTable&) = delete;

  // 0, kInventoryNoObject or kInventoryNoTable.
  int Open();
  // Adds the tank's row from its live measurement: 0, kInventoryAddNewFailed or
  // kInventoryUpdateFailed (the row is then cancelled).
  int Store(const CTank& tank);
  void Close();

 private:
  DataAccessSession db_;
  // The call's success; a failure goes to the error hook when failures are logged.
  bool Logged(HRESULT hr) const;

  bool logFailures_;
};

}  // namespace zem::tanks
