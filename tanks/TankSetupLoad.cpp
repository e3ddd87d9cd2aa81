// CTank::LoadSetup and CTank::CheckShapeData: the tank's configuration from its row of
// the tank query and its rows of tb_tctable, tb_mdensity, tb_leakdetect and tb_threshold,
// with the set-up's debug records 13 to 22 and 26.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankDb.h"
#include "tanks/TankDebugRecord.h"

namespace zem::tanks {

namespace {

// Matched against ldp_object and thd_object, so a tank id is compared only with rows filed under
// this object number.
constexpr std::int32_t kSourceTank = 1;
constexpr std::int16_t kMaxCalibrationSegments = 45;

// The alarm threshold slot of a threshold class, or -1.
int AlarmSlotOfClass(std::int32_t cls) {
  // Classes 21 and 22 sit in slots 2 and 9, so the slot cannot be computed from the class number.
  // Classes 10 to 20 also give -1, because LoadSetup reads them into fields of their own.
  switch (cls) {
    case 1: return kSlotLowTemperature;
    case 2: return kSlotHighTemperature;
    case 21: return kSlotBadProduct;
    case 4: return kSlotWaterHigh;
    case 5: return kSlotWaterHighHigh;
    case 6: return kSlotProductLowLow;
    case 7: return kSlotProductLow;
    case 8: return kSlotProductHigh;
    case 9: return kSlotProductOverfill;
    case 22: return kSlotWaterDetected;
    default: return -1;
  }
}

// Keeps the low 16 bits: minutes up to 32767 come through unchanged, while 65537 would come out as
// 1.
std::int16_t Low16(std::uint32_t v) { return static_cast<std::int16_t>(v & 0xFFFFu); }

// A set-up error: logged, and -1 for the caller.
int SetupError(std::int32_t id, int code) {
  // The code appears in the log alone; the caller receives -1 whichever step failed.
  logMessage(LOG_PRI_ERR, "CTank::LoadSetup id: %d  setup error %d", id, code);
  return -1;
}

}  // namespace

// Holds the capacity against the tank's rounded ends: the stored volume must be at least that of
// the two ends with no cylinder between them. LoadSetup refuses the tank when this returns false.
bool CTank::CheckShapeData() const {
  const TankSetup& s = *setup_;
  if (s.maxVolume == 0.0 || std::isnan(s.maxVolume)) return false;
  if (s.shape < kShapeLinear || s.shape > kShapeDishedEnds) return false;
  if (s.shape == kShapeLinear || s.shape == kShapeFlatEnds) return true;
  const double r = s.diameter * 0.5;
  // The factor is 4/3 pi times 0.001, as two half spheres of radius r make one sphere. A diameter
  // of 200 gives r = 100 and a minimum of about 4188.8, so a capacity of 4000 is refused.
  if (s.shape == kShapeHemisphericalEnds) return s.maxVolume >= 0.0041887902047863905 * r * r * r;
  const double R = s.endsRadius;
  if (!(r <= R)) return false;  // larger, or not comparable
  // With r between 0 and R the root has no negative argument. h is the depth of one dish: R = 250
  // and r = 150 give a root of 200 and h = 50.
  const double h = R - std::sqrt(R * R - r * r);
  // Two spherical caps, each pi times h squared times (3R - h) / 3, scaled by 0.001; R = 250 and h
  // = 50 give about 3665. When r equals R, h is R and the limit becomes the hemispherical one.
  return s.maxVolume >= 0.0020943951023931952 * h * h * (3.0 * R - h);
}

// Fills the record in place and returns 0 when it is complete. There is no rollback, so after -1
// the record holds whatever was stored up to the failing step. The caller's row must stand on the
// tank's record; the other tables are queried with the id_ taken from it.
int CTank::LoadSetup(IROWKX* row) {
  TankSetup& s = *setup_;
  // 1. The tank row.
  id_ = GuardedInt(row, "tnk_id");
  address_ = static_cast<std::uint32_t>(GuardedInt(row, "tnk_probe"));
  s.serial = GuardedInt(row, "tnk_serialize");
  s.group = GuardedInt(row, "tnk_groupid");
  s.name = GuardedString(row, "tnk_name");
  s.product = GuardedInt(row, "tnk_productid");
  s.productName = GuardedString(row, "prd_name");
  s.useBottomThermistor = IsYes(GuardedString(row, "tnk_use_bttm"));
  s.waterFloatType = GuardedInt(row, "tnk_wtr_float");
  s.calibrationMode = IsYes(GuardedString(row, "tnk_acr_mode"));
  s.productOffset = GuardedDouble(row, "tnk_prd_offset");
  s.waterOffset = GuardedDouble(row, "tnk_wtr_offset");
  s.productDensity = GuardedDouble(row, "tnk_prd_density");
  s.densityTemperature = GuardedDouble(row, "tnk_prd_dty_temp");
  s.glassHydrometer = IsYes(GuardedString(row, "tnk_prd_dty_hydrometer"));
  s.shape = GuardedInt(row, "tnk_shp_type");
  s.diameter = GuardedDouble(row, "tnk_shp_diameter");
  s.maxVolume = GuardedDouble(row, "tnk_shp_capacity");
  s.safeVolume = GuardedDouble(row, "tnk_safecapacity");
  s.endsRadius = GuardedDouble(row, "tnk_shp_radius");
  const double tec = GuardedDouble(row, "tnk_clc_tec");
  // The column is in millionths: 12 becomes 0.000012 per degree. NaN stays NaN, which the weight
  // calculations take as no shell correction.
  s.expansionCoefficient = std::isnan(tec) ? tec : tec * 0.000001;
  s.referenceChart = IsYes(GuardedString(row, "tnk_ref_chart"));
  const std::int32_t ltMode = GuardedInt(row, "tnk_lt_mode");
  const bool ltOn = IsYes(GuardedString(row, "tnk_lt_on"));
  s.autoTestType = ltOn && ltMode == 1 ? 11u : 0u;

  // 2. The shape.
  if (s.shape < kShapeLinear || s.shape > kShapeDishedEnds) {
    logMessage(LOG_PRI_ERR, "tank %d unsuppoted shape type %d", id_, s.shape);
    return SetupError(id_, -4);
  }
  // CheckShapeData tests the shape code again, but a bad code has already left with -4, so -8
  // means a bad volume or dimension.
  if (!CheckShapeData()) {
    logMessage(LOG_PRI_ERR, "tank %d incorrect shape data", id_);
    return SetupError(id_, -8);
  }

  // 3. and 4.
  s.productCoefficient = GuardedDouble(row, "tnk_prd_cte");
  s.productType = static_cast<std::int16_t>(GuardedInt(row, "ptp_type"));
  s.tankMode = GuardedInt(row, "tnk_mode");
  // Taken once so that the debug records of one load carry the same time.
  const zem::time::CalendarTime now = DebugRecordTime();
  const long id = id_;
  WriteDebugRecord(13, now, ";%ld;%ld;%ld;%ld;%s;%ld;%s;%d;%d", id, static_cast<long>(static_cast<std::int32_t>(address_)),
                   static_cast<long>(s.serial), static_cast<long>(s.group), s.name.c_str(), static_cast<long>(s.product),
                   s.productName.c_str(), s.useBottomThermistor, s.calibrationMode);
  WriteDebugRecord(14, now, ";%ld;%lf;%lf;%lf;%lf;%d;%d", id, s.productOffset, s.waterOffset, s.productDensity,
                   s.densityTemperature, s.glassHydrometer, static_cast<int>(s.autoTestType));
  // Casting through uint32_t keeps a negative mode at eight hex digits where long is 64 bits wide.
  WriteDebugRecord(15, now, ";%ld;%d;%lf;%lf;%lf;%lf;%lf;%d;%lf;%d;0x%lx", id, s.shape, s.diameter, s.maxVolume,
                   s.safeVolume, s.endsRadius, s.productCoefficient, s.productType, s.expansionCoefficient,
                   s.referenceChart, static_cast<unsigned long>(static_cast<std::uint32_t>(s.tankMode)));

  // 5. Calibration.
  s.calibrationSegments = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_segments"));
  s.firstSegment = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_bgn_segment"));
  s.lastSegment = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_end_segment"));
  s.maxCycles = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_max_cycles"));
  s.requiredCycles = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_req_cycles"));
  s.uncertaintyRange = static_cast<std::int16_t>(GuardedInt(row, "tnk_acr_uncc_range"));
  s.evaporation = GuardedDouble(row, "tnk_prd_evap");
  // 60 segments become 45, and 30 stay 30 while calibration is on; with it off the count is 45
  // whatever the row says.
  if (s.calibrationSegments > kMaxCalibrationSegments || !s.calibrationMode) s.calibrationSegments = kMaxCalibrationSegments;
  WriteDebugRecord(16, now, ";%ld;%d;%d;%d;%d;%d", id, s.calibrationSegments, s.firstSegment, s.lastSegment,
                   s.requiredCycles, s.maxCycles);

  // 6.
  s.correctionTable.fill(CorrectionNode{});
  s.densityMeters.fill(kNoMeter);
  s.referenceDensityMeter = kNoMeter;

  // 7. Its own DataAccess object; closed and released on every way out.
  TankDb db;
  // Nothing is open yet, so this exit has no Close, unlike the error returns further down.
  if (FAILED(db.Create())) return SetupError(id_, -1);
  db.Open();
  // Taken once and read after the later statements and cursor moves; row remains the caller's tank
  // record.
  IROWKX* r = db.Row();
  char sql[256];

  // 8. The correction table.
  std::snprintf(sql, sizeof sql,
                "SELECT * FROM tb_tctable WHERE tct_tankid = %d AND tct_visible = 'Y' ORDER BY tct_nodeid", id_);
  // The order is by node id and not by level, so the table's rising levels depend on how the nodes
  // are numbered.
  db.Execute(sql);
  int nodes = 0;
  if (db.MoveFirst() == S_OK) {
    for (;;) {
      // nodes is both the next free index and the count so far. It is incremented before the limit
      // test, so 1999 is the last index written and rows past 2000 are dropped without an error.
      CorrectionNode& node = s.correctionTable[static_cast<std::size_t>(nodes)];
      node.level = static_cast<float>(GuardedDouble(r, "tct_level"));
      node.tableVolume = GuardedDouble(r, "tct_volume");
      if (nodes == 5 || nodes == 15 || nodes == 25 || nodes == 35 || nodes == 45)
        WriteDebugRecord(17, now, ";%ld;%d;%lf;%lf", id, nodes, static_cast<double>(node.level), node.tableVolume);
      if (++nodes >= kMaxCorrectionNodes) break;
      if (db.MoveNext() != S_OK) break;
    }
  }
  s.correctionNodeCount = static_cast<std::int16_t>(nodes);
  // Adds the last node to the sample logged in the loop. With six nodes, node 5 is logged twice.
  if (nodes > 1) {
    const CorrectionNode& last = s.correctionTable[static_cast<std::size_t>(nodes - 1)];
    WriteDebugRecord(17, now, ";%ld;%d;%lf;%lf", id, nodes - 1, static_cast<double>(last.level), last.tableVolume);
  }

  // 9. The density meters.
  std::snprintf(sql, sizeof sql,
                "SELECT * FROM tb_mdensity WHERE dty_tankid = %d AND dty_visible = 'Y' ORDER BY dty_addr", id_);
  db.Execute(sql);
  if (db.MoveFirst() == S_OK) {
    int used = 0;
    do {
      const std::int32_t flags = GuardedInt(r, "dty_flags");
      const auto address = static_cast<std::uint32_t>(GuardedInt(r, "dty_addr"));
      // Bit 0 marks the reference meter, which takes no slot. The others fill the slots in address
      // order, and a fifth one is passed over without an error.
      if ((flags & 1) == 0) {
        if (used < kDensityMeterSlots) {
          s.densityMeters[static_cast<std::size_t>(used)] = address;
          WriteDebugRecord(18, now, ";%ld;%d;%lu", id, used, static_cast<unsigned long>(address));
          ++used;
        }
      } else {
        s.referenceDensityMeter = address;
        WriteDebugRecord(18, now, ";%ld;%d;%lu", id, kReferenceMeterSlot, static_cast<unsigned long>(address));
      }
    } while (db.MoveNext() == S_OK);
  }

  // 10. The leak test schedule.
  s.timedLeakTestVolume = s.volumetricLeakTestVolume = s.autoTestVolume = kNoValue;
  s.testInterval = s.longestInterval = 0;
  s.autoTestDuration = 0;
  std::snprintf(sql, sizeof sql, "SELECT * FROM tb_leakdetect WHERE (ldp_object = %d AND ldp_objectid = %d)",
                kSourceTank, id_);
  db.Execute(sql);
  if (db.MoveFirst() == S_OK) {
    do {
      const std::int32_t type = GuardedInt(r, "ldp_type");
      // In a do-while, continue goes to the condition, so MoveNext still runs and the walk moves
      // past the skipped row.
      if (type != 1 && type != 2 && type != 4) continue;
      const double volume = GuardedDouble(r, "ldp_volume_pc");
      const std::uint32_t interval = SecondsToMinutes(GuardedInt(r, "ldp_howoften"));
      const std::uint32_t longest = SecondsToMinutes(GuardedInt(r, "ldp_noseldom"));
      const std::uint32_t duration = SecondsToMinutes(GuardedInt(r, "ldp_duration"));
      std::uint32_t shownInterval = 0, shownLongest = 0;
      if (type == 1) {
        s.timedLeakTestVolume = volume;
        // The query sets no row order, so a type 4 row may come before or after this one. Type 1
        // fills only a zero while type 4 overwrites, so a type 4 interval of 60 wins over 120 here
        // either way.
        if (s.testInterval == 0) s.testInterval = interval;
        if (s.longestInterval == 0) s.longestInterval = longest;
        s.timedLeakTestDuration = Low16(duration);
        shownInterval = s.testInterval;
        shownLongest = s.longestInterval;
      } else if (type == 2) {
        s.volumetricLeakTestVolume = volume;
        s.volumetricLeakTestDuration = Low16(duration);
      } else {
        s.autoTestVolume = volume;
        s.testInterval = interval;
        s.longestInterval = longest;
        s.autoTestDuration = Low16(duration);
        shownInterval = interval;
        shownLongest = longest;
      }
      WriteDebugRecord(19, now, ";%ld;%d;%lf;%ld;%ld;%d", id, type, volume, static_cast<long>(shownInterval),
                       static_cast<long>(shownLongest), static_cast<int>(Low16(duration)));
    } while (db.MoveNext() == S_OK);
  }
  // The NaN set before the query still stands when a row is missing, so the type 1 and type 2 rows
  // are both required, each with a volume.
  if (std::isnan(s.timedLeakTestVolume) || std::isnan(s.volumetricLeakTestVolume)) {
    logMessage(LOG_PRI_ERR, "tank %d no configuration for static leak detection", id_);
    db.Close();
    return SetupError(id_, -7);
  }
  // Without a type 4 volume the automatic test borrows volume and duration from the timed test.
  // Its intervals need no such step, as type 1 has already filled them when they were zero.
  if (std::isnan(s.autoTestVolume)) {
    s.autoTestVolume = s.timedLeakTestVolume;
    s.autoTestDuration = s.timedLeakTestDuration;
  }

  // 11. The delivery thresholds.
  s.minDeliveryThreshold = s.endDeliveryThreshold = 0.0;
  s.stableDeliveryTimer = s.unstableDeliveryTimer = 0;
  s.densityTolerance = 30.0;
  s.alarmThresholds.fill(TankThreshold{});
  // Queries one class and tells whether it has a row. Values are then read from r without a
  // MoveFirst, so this counts on the new result standing on its first row. The next call replaces
  // that result, so a row must be read out before it.
  auto classRow = [&](std::int32_t cls) {
    std::snprintf(sql, sizeof sql,
                  "SELECT * FROM tb_threshold WHERE (thd_object = %d AND thd_objectid = %d AND thd_class = %d AND "
                  "thd_visible = 'Y')",
                  kSourceTank, id_, cls);
    db.Execute(sql);
    return db.RecordCount() > 0;
  };
  if (!classRow(10)) {
    db.Close();
    return SetupError(id_, -9);
  }
  s.minDeliveryThreshold = GuardedDouble(r, "thd_value");
  if (!classRow(12)) {
    db.Close();
    return SetupError(id_, -10);
  }
  s.stableDeliveryTimer = Low16(SecondsToMinutes(GuardedInt(r, "thd_offdelay")));
  // Class 11 is demanded, and the end threshold taken, only with calibration on; otherwise both
  // values stay 0 even if the class 12 row holds a threshold.
  if (s.calibrationMode) {
    s.endDeliveryThreshold = GuardedDouble(r, "thd_value");
    if (!classRow(11)) {
      db.Close();
      return SetupError(id_, -11);
    }
    s.unstableDeliveryTimer = Low16(SecondsToMinutes(GuardedInt(r, "thd_offdelay")));
  }
  WriteDebugRecord(20, now, ";%ld;%lf;%ld;%ld;%lf", id, s.minDeliveryThreshold, static_cast<long>(s.unstableDeliveryTimer),
                   static_cast<long>(s.stableDeliveryTimer), s.endDeliveryThreshold);

  // 12. The further thresholds.
  s.thresholdClass13 = s.thresholdClass14 = s.thresholdClass15 = s.thresholdClass16 = s.thresholdClass17 = 0.0;
  s.thresholdClass18 = s.thresholdClass18Hysteresis = 0.0;
  s.thresholdClass18Flags = 0;
  s.thresholdClass20Flags = 0;
  // One walk reads the remaining classes. Classes 10 to 12 come up again here and drop out through
  // the -1 slot.
  std::snprintf(sql, sizeof sql,
                "SELECT * FROM tb_threshold WHERE (thd_object = %d AND thd_objectid = %d AND thd_visible = 'Y')",
                kSourceTank, id_);
  db.Execute(sql);
  if (db.MoveFirst() == S_OK) {
    do {
      const std::int32_t cls = GuardedInt(r, "thd_class");
      switch (cls) {
        case 13: s.thresholdClass13 = GuardedDouble(r, "thd_value"); break;
        case 14: s.thresholdClass14 = GuardedDouble(r, "thd_value"); break;
        case 15: s.thresholdClass15 = GuardedDouble(r, "thd_value"); break;
        case 16: s.thresholdClass16 = GuardedDouble(r, "thd_value"); break;
        case 17: s.thresholdClass17 = GuardedDouble(r, "thd_value"); break;
        case 18:
          s.thresholdClass18 = GuardedDouble(r, "thd_value");
          s.thresholdClass18Hysteresis = GuardedDouble(r, "thd_histeresis");
          s.thresholdClass18Flags = static_cast<std::uint32_t>(GuardedInt(r, "thd_flags"));
          break;
        case 19: s.densityTolerance = GuardedDouble(r, "thd_value"); break;
        case 20: s.thresholdClass20Flags = static_cast<std::uint32_t>(GuardedInt(r, "thd_flags")); break;
        default: {
          const int slot = AlarmSlotOfClass(cls);
          // This break leaves the switch and not the loop, so the walk goes on.
          if (slot < 0) break;
          TankThreshold& t = s.alarmThresholds[static_cast<std::size_t>(slot)];
          t.value = GuardedDouble(r, "thd_value");
          t.hysteresis = GuardedDouble(r, "thd_histeresis");
          t.onDelay = GuardedInt(r, "thd_ondelay");
          t.offDelay = GuardedInt(r, "thd_offdelay");
          t.flags = GuardedInt(r, "thd_flags");
          WriteDebugRecord(21, now, ";%ld;%d;%lf;%lf;%ld;%ld;%d", id, cls, t.value, t.hysteresis,
                           static_cast<long>(t.onDelay), static_cast<long>(t.offDelay), t.flags);
        }
      }
    } while (db.MoveNext() == S_OK);
  }

  // 13. to 16.
  db.Close();
  // Without a reference meter, NaN puts these two slots out of use. Record 21 was written earlier,
  // so it can show a value that is no longer in force.
  if (s.referenceDensityMeter == kNoMeter) {
    s.alarmThresholds[kSlotBadProduct].value = kNoValue;
    s.alarmThresholds[kSlotWaterDetected].value = kNoValue;
  }
  // For these seven a NaN counts as 0. The alarm slots are not in the list, because there NaN
  // marks a slot as unused.
  for (double* v : {&s.thresholdClass13, &s.thresholdClass16, &s.thresholdClass14, &s.thresholdClass15,
                    &s.thresholdClass17, &s.thresholdClass18, &s.thresholdClass18Hysteresis})
    if (std::isnan(*v)) *v = 0.0;
  WriteDebugRecord(22, now, ";%ld;%lf;%lf;%lf;%lf;%lf;%d", id, s.thresholdClass13, s.thresholdClass16,
                   s.thresholdClass14, s.thresholdClass15, s.thresholdClass17, 0);
  WriteDebugRecord(26, now, ";%ld;%lf;%d;%lf;%d;%lf", id, s.thresholdClass18, static_cast<int>(s.thresholdClass18Flags),
                   s.densityTolerance, static_cast<int>(s.thresholdClass20Flags), s.thresholdClass18Hysteresis);
  return 0;
}

}  // namespace zem::tanks
