// ZovTankRecord: a tested tank's configuration as the manager keeps it: the columns of its
// tb_tank / tb_tankex row, the points and pump lines of the tables of other modules
// (CZovTankRow, loaded when the tank is configured) and its tb_leakdetect values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DazTable.h"
#include "common/WorkerThread.h"
#include "zov/ZovTankRow.h"

namespace zem::zov {

// Vapour recovery of tnk_vrs_present.
enum ZovVaporRecovery : std::int32_t { kNoVaporRecovery = 0, kVaporRecoveryYes = 1, kVaporRecoveryActive = 2 };
inline constexpr std::int32_t kStatisticalLeakTestMode = 3;  // tnk_lt_mode

// The values of the tank query's row.
struct ZovTankValues {
  std::int32_t tankId = 0;       // tnk_id
  std::int32_t groupId = 0;      // tnk_groupid, 0: not manifolded
  std::int32_t productId = 0;    // tnk_productid
  std::int32_t serializeId = 0;  // tnk_serialize
  bool visible = false;          // tnk_visible begins with "Y"
  bool zovEnabled = false;       // tnk_lt_mode 3 and tnk_lt_on begins with "Y"
  std::string name;              // tnk_name
  std::int32_t shape = 0;        // tnk_shp_type
  double diameter = 0.0;         // tnk_shp_diameter
  double dishedRadius = 0.0;     // tnk_shp_radius
  double maxVolume = 0.0;        // tnk_shp_capacity
  double manifoldOffset = 0.0;   // tnk_group_offset
  double productDensity = InvalidDouble();  // tnk_prd_density
  std::int32_t vaporRecovery = kNoVaporRecovery;
};

class ZovTankRecord : public CDazRecord {
 public:
  // The row's tank id, or -1 (nothing further read) for tnk_id 0 or below.
  std::int32_t ReadRow(IROWKX* row) override;
  // The configuration is never written here.
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return values.tankId; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }

  ZovTankValues values;
  CZovTankRow points;  // correction points, learned chart, pump lines
};

}  // namespace zem::zov
