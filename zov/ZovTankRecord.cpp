/*
 * Turns a row of the tank query into a ZovTankRecord. The columns go into a local ZovTankValues
 * that replaces the record's values only at the end, so a row refused for its id leaves values and
 * points as they were. Of the points only the tank id is set here.
 */
#include "zov/ZovTankRecord.h"

#include "zov/RowValues.h"

namespace zem::zov {
namespace {

// Case counts: "Yes" passes for 'Y', "yes" and an empty text do not.
bool BeginsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

}  // namespace

std::int32_t ZovTankRecord::ReadRow(IROWKX* row) {
  ZovTankValues v;
  Column(ReadInteger(row, "tnk_id", &v.tankId));
  if (v.tankId <= 0) return -1;
  Column(ReadInteger(row, "tnk_groupid", &v.groupId));
  Column(ReadInteger(row, "tnk_productid", &v.productId));
  Column(ReadInteger(row, "tnk_serialize", &v.serializeId));
  std::string text;
  Column(ReadText(row, "tnk_visible", &text));
  v.visible = BeginsWith(text, 'Y');
  std::int32_t mode = 0;
  Column(ReadInteger(row, "tnk_lt_mode", &mode));
  Column(ReadText(row, "tnk_lt_on", &text));
  // Both are needed: mode 3 with "Y" enables the test, mode 2 with "Y" does not. The text is
  // reused, so each flag is derived before the next read.
  v.zovEnabled = mode == kStatisticalLeakTestMode && BeginsWith(text, 'Y');
  Column(ReadText(row, "tnk_name", &v.name));
  Column(ReadInteger(row, "tnk_shp_type", &v.shape));
  Column(ReadDouble(row, "tnk_shp_diameter", &v.diameter));
  Column(ReadDouble(row, "tnk_shp_radius", &v.dishedRadius));
  Column(ReadDouble(row, "tnk_shp_capacity", &v.maxVolume));
  Column(ReadDouble(row, "tnk_group_offset", &v.manifoldOffset));
  Column(ReadDouble(row, "tnk_prd_density", &v.productDensity));
  Column(ReadText(row, "tnk_vrs_present", &text));
  v.vaporRecovery = BeginsWith(text, 'Y') ? kVaporRecoveryYes : BeginsWith(text, 'A') ? kVaporRecoveryActive
                                                                                      : kNoVaporRecovery;
  values = v;
  points.SetId(v.tankId);
  return v.tankId;
}

}  // namespace zem::zov
