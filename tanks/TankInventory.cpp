// The inventory rows: the table, CTank::RequestInventory / StoreInventory and the
// manager's store pass over every requesting tank.
#include "tanks/TankInventory.h"

#include <cmath>

#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "tanks/Tank.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

using com::Bstr;
using com::Variant;

namespace {
constexpr std::uint64_t kUnitsPerSecond = 10000000;
}  // namespace

bool InventoryTable::Logged(HRESULT hr) const {
  if (FAILED(hr) && logFailures_) ComErrorHook(kTankLogTag, hr);
  return SUCCEEDED(hr);
}

// ---- the table ---------------------------------------------------------------------------

InventoryTable::~InventoryTable() { Close(); }

int InventoryTable::Open() {
  if (!Logged(db_.CreateObject())) return kInventoryNoObject;
  if (!Logged(db_.TakeInterfaces()) || !Logged(db_.OpenTable("tb_inventory"))) return kInventoryNoTable;
  return 0;
}

int InventoryTable::Store(const CTank& tank) {
  if (!Logged(db_.Cursor()->AddNew())) return kInventoryAddNewFailed;
  const TankMeasurement& m = tank.Measurement();
  const TankConversions& c = tank.Conversions();
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  double date = 0.0;
  const std::uint64_t wholeSeconds = now.user.Value() / kUnitsPerSecond * kUnitsPerSecond;
  const bool dated = FileTimeToVariantDate(wholeSeconds, &date);

  auto integer = [&](const char* column, std::int32_t v) { Logged(db_.Row()->put_ValueInteger(Bstr(column), v)); };
  // DataAccess stores a NaN as NULL.
  auto real = [&](const char* column, double v) { Logged(db_.Row()->put_ValueDouble(Bstr(column), v)); };
  integer("inv_tankid", tank.Id());
  // The configuration serial that the calculated state mirrors, from its source.
  integer("inv_serialize", tank.Setup().serial);
  integer("inv_productid", tank.Setup().product);
  Logged(db_.Row()->put_ValueDateTime(Bstr("inv_time"), dated ? Variant::Date(date) : Variant()));
  Logged(db_.Row()->put_ValueBigInteger(Bstr("inv_time_ct"), static_cast<std::int64_t>(now.system.Value())));
  real("inv_ullage", m.ullage);
  real("inv_prd_temp", m.averageTemperature);
  real("inv_prd_level", m.productLevel);
  real("inv_prd_volume", m.grossProductVolume);
  real("inv_prd_volume_tc", m.netProductVolume);
  real("inv_prd_density", c.PublishedDensity(m.productDensity));
  real("inv_wtr_level", m.waterLevel);
  real("inv_wtr_volume", m.waterVolume);
  real("inv_prd_density_tc", c.PublishedDensity(m.productBaseDensity));
  real("inv_prd_weight", m.productWeight);
  real("inv_prd_tref", m.baseTemperature);
  if (!Logged(db_.Cursor()->Update())) {
    db_.Cursor()->CancelUpdate();
    return kInventoryUpdateFailed;
  }
  return 0;
}

void InventoryTable::Close() {
  if (db_.IsOpen()) Logged(db_.Close());
}

// ---- one tank ----------------------------------------------------------------------------

HRESULT CTank::RequestInventory() {
  if (IsClientCopy() || source_ != this) return E_FAIL;
  if (!calculated_.InventoryRequest()) inventoryLogged_ = 0;  // a new request is logged anew
  calculated_.SetInventoryRequest(1);
  return S_OK;
}

int CTank::StoreInventory() {
  if (IsClientCopy() || source_ != this) return kInventoryNoObject;
  if (!calculated_.InventoryRequest()) return 0;
  InventoryTable table(inventoryLogged_ == 0);
  int result = table.Open();
  if (result == 0) result = std::isnan(measurement_.productLevel) ? kInventoryNoLevel : table.Store(*this);
  table.Close();
  if (result == 0) {
    calculated_.SetInventoryRequest(0);
    inventoryLogged_ = 0;
    if (manager_) manager_->FireNewReport(id_, TANK_REPORT_INVENTORY, 0);
  } else if (result != inventoryLogged_) {
    inventoryLogged_ = result;
    logMessage(LOG_PRI_ERR, "CTank::StoreInventory  not stored %d", result);
  }
  return result;
}

// ---- every requesting tank ---------------------------------------------------------------

int CTankManager::StoreInventories() {
  TankListLock lock(*this);
  bool requested = false;
  bool firstTry = false;  // a request whose failure was not logged yet
  for (const auto& tank : tanks_) {
    if (!tank->Calculated().InventoryRequest()) continue;
    requested = true;
    firstTry = firstTry || tank->InventoryLoggedCode() == 0;
  }
  if (!requested) return 0;

  InventoryTable table(firstTry);
  int result = table.Open();
  if (result == 0) {
    for (const auto& tank : tanks_) {
      if (!tank->Calculated().InventoryRequest()) continue;
      if (std::isnan(tank->Measurement().productLevel)) {
        result = kInventoryNoLevel;
        continue;
      }
      const int stored = table.Store(*tank);
      if (stored != 0) {
        result = stored;
        break;
      }
      tank->Calculated().SetInventoryRequest(0);
      tank->SetInventoryLoggedCode(0);
      FireNewReport(tank->Id(), TANK_REPORT_INVENTORY, 0);
    }
    table.Close();
  }
  if (result != 0) {
    // Logged once per request: only when a tank that still waits has not seen this code.
    bool fresh = false;
    for (const auto& tank : tanks_) {
      if (!tank->Calculated().InventoryRequest() || tank->InventoryLoggedCode() == result) continue;
      tank->SetInventoryLoggedCode(result);
      fresh = true;
    }
    if (fresh) logMessage(LOG_PRI_ERR, "CTankManager::StoreInventories  not stored %d", result);
  }
  return result;
}

}  // namespace zem::tanks
