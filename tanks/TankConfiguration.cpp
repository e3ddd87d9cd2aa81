// The configuration load of CMD_INIT: the module settings (tb_tnkmodule, tb_leakdetectex,
// tb_shifts) and the tank list with its groups (the joined tank query and tb_tgroup).
//
// A tank row whose set-up fails is logged by the set-up and skipped: the tank is not
// listed (an existing tank with that id leaves the list), the load goes on and its id
// stays in the id list. A group without its tb_tgroup row, or one that cannot be built,
// is logged and left out: its members run as tanks without group.
#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "tanks/TankDb.h"
#include "tanks/TankDebugRecord.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr const char* kTankQuery =
    "SELECT * FROM ((tb_tank INNER JOIN tb_tankex             ON tb_tank.tnk_id = tb_tankex.tnk_id) INNER JOIN "
    "tb_product              ON tb_tank.tnk_productid = tb_product.prd_id) INNER JOIN tb_ptype ON "
    "tb_product.prd_type = tb_ptype.ptp_id ORDER BY tb_tank.tnk_id";

constexpr std::int32_t kMinutesPerDay = 1440;

// A delay column in seconds into minutes; a failing read keeps the field.
void ReadMinutes(IROWKX* row, const char* column, std::uint32_t* minutes) {
  std::int32_t seconds = 0;
  if (PlainInt(row, column, &seconds)) *minutes = SecondsToMinutes(seconds);
}

void ReadLeakTest(IROWKX* row, std::int32_t type, LeakTestSettings* t) {
  t->type = type;
  PlainInt(row, "ldp_rate", &t->rate);
  PlainDouble(row, "ldp_threshold", &t->threshold);
  ReadMinutes(row, "ldp_delay_ondelivery", &t->deliveryDelay);
  ReadMinutes(row, "ldp_delay_onactivity", &t->activityDelay);
  ReadMinutes(row, "ldp_delay_onpoweroff", &t->powerFailureDelay);
  ReadMinutes(row, "ldp_delay_onprobeoff", &t->probeFailureDelay);
}

void LeakTestRecord(const zem::time::CalendarTime& now, int n, const LeakTestSettings& t) {
  WriteDebugRecord(11, now, ";%d;%d;%d;%lf;%d;%d;%d;%d", n, t.type, t.rate, t.threshold,
                   static_cast<int>(t.deliveryDelay), static_cast<int>(t.activityDelay),
                   static_cast<int>(t.powerFailureDelay), static_cast<int>(t.probeFailureDelay));
}

}  // namespace

void CTankManager::ApplyDefaultSetup() { settings_ = TankUnitSettings{}; }

HRESULT CTankManager::LoadConfiguration() {
  return RunAbandonable([this] { return LoadSettings(); });
}

HRESULT CTankManager::LoadTanksConfiguration(std::vector<std::int32_t>& ids) {
  return RunAbandonable([&] { return LoadTanks(ids); });
}

HRESULT CTankManager::LoadSettings() {
  ApplyDefaultSetup();
  TankDb db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) {
    logMessage(LOG_PRI_WARNING, "CTankManager::LoadConfiguration(): can not open DB, error %X",
               static_cast<unsigned>(hr));
    return hr;
  }
  db.Open();
  IROWKX* row = db.Row();
  TankUnitSettings& s = settings_;

  if (db.Execute("SELECT * FROM tb_tnkmodule") == S_OK) {
    if (db.MoveFirst() != S_OK) {
      logMessage(LOG_PRI_WARNING, "CTankManager::LoadConfiguration(): can not access tb_tnkmodule - apply default setup");
    } else {
      // A column that the table lacks keeps its default.
      std::int32_t v;
      PlainDouble(row, "tmd_temp_minlimit", &s.minTemperature);
      PlainDouble(row, "tmd_temp_maxlimit", &s.maxTemperature);
      PlainDouble(row, "tmd_temp_maxdiff", &s.maxTemperatureDifference);
      PlainInt(row, "tmd_temp_ref", &s.referenceTemperature);
      if (v = s.badReadingLimit; PlainInt(row, "tmd_probe_badlimit", &v)) s.badReadingLimit = static_cast<std::uint8_t>(v);
      if (v = s.historyToUse; PlainInt(row, "tmd_dbf_history", &v)) s.historyToUse = static_cast<std::int16_t>(v);
      if (s.historyToUse >= 10) s.historyToUse = 9;
      PlainDouble(row, "tmd_dbf_activityrate", &s.activityRate);
      if (v = s.debounceOn; PlainInt(row, "tmd_dbf_onthreshold", &v)) s.debounceOn = static_cast<std::int16_t>(v);
      if (v = s.debounceOnWeight; PlainInt(row, "tmd_dbf_onweight", &v)) s.debounceOnWeight = static_cast<std::int16_t>(v);
      if (v = s.debounceOff; PlainInt(row, "tmd_dbf_offthreshold", &v)) s.debounceOff = static_cast<std::int16_t>(v);
      if (v = s.debounceOffWeight; PlainInt(row, "tmd_dbf_offweight", &v))
        s.debounceOffWeight = static_cast<std::int16_t>(v);
      PlainDouble(row, "tmd_dens_maxdiff", &s.measuredDensityTolerance);
    }
  }

  const zem::time::CalendarTime now = DebugRecordTime();
  WriteDebugRecord(9, now, ";%lf;%lf;%lf;%d;%d;%d;%lf;%d", s.minTemperature, s.maxTemperature,
                   s.maxTemperatureDifference, s.referenceTemperature, s.badReadingLimit, s.historyToUse,
                   s.activityRate, s.debounceOn);
  WriteDebugRecord(10, now, ";%d;%d;%d;0.0;0", s.debounceOnWeight, s.debounceOff, s.debounceOffWeight);

  if (db.Execute("SELECT * FROM tb_leakdetectex") == S_OK && db.MoveFirst() == S_OK) {
    do {
      std::int32_t type = 0;
      PlainInt(row, "ldp_type", &type);
      if (type == 1) ReadLeakTest(row, type, &s.tankLeakTest);
      else if (type == 2) ReadLeakTest(row, type, &s.volumetricLeakTest);
    } while (db.MoveNext() == S_OK);
  }
  LeakTestRecord(now, 1, s.tankLeakTest);
  LeakTestRecord(now, 2, s.volumetricLeakTest);

  shifts_.Clear();
  if (db.Execute("SELECT * FROM tb_shifts") == S_OK && db.MoveFirst() == S_OK) {
    bool endOfDaySeen = false;
    do {
      std::int32_t type = -1, begins = 0, ends = 0;  // a row without type is ignored
      PlainInt(row, "srg_type", &type);
      PlainInt(row, "srg_bgns", &begins);
      PlainInt(row, "srg_ends", &ends);
      std::string name = GuardedString(row, "srg_name");
      const std::uint32_t beginMinutes = SecondsToMinutes(begins);
      const std::uint32_t endMinutes = SecondsToMinutes(ends);
      WriteDebugRecord(12, now, ";%d;%d;%d", type, static_cast<int>(beginMinutes), static_cast<int>(endMinutes));
      if (type == 0 && !endOfDaySeen) {
        endOfDaySeen = true;
        s.endOfDay = static_cast<std::int16_t>(endMinutes & 0xFFFFu);
      } else if (type == 1) {
        shifts_.Add(static_cast<std::int32_t>(beginMinutes) % kMinutesPerDay,
                    static_cast<std::int32_t>(endMinutes) % kMinutesPerDay, std::move(name));
      }
    } while (db.MoveNext() == S_OK);
  }
  if (s.endOfDay > kMinutesPerDay - 1) s.endOfDay = 0;
  db.Close();
  return S_OK;
}

HRESULT CTankManager::LoadTanks(std::vector<std::int32_t>& ids) {
  TankDb db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) return hr;
  db.Open();
  IROWKX* row = db.Row();
  hr = db.Execute(kTankQuery);
  if (db.RecordCount() <= 0) {
    db.Close();
    return hr;  // the lists stay as they are
  }

  std::vector<std::int32_t> visible;
  for (HRESULT step = db.MoveFirst(); step == S_OK; step = db.MoveNext()) {
    const std::int32_t id = GuardedInt(row, "tnk_id");
    const bool shown = IsYes(GuardedString(row, "tnk_visible"));
    ids.push_back(id);
    if (!shown || id == 0) continue;
    TankListLock lock(*this);
    const int index = FindTankIndexById(id);
    com::ComPtr<CTank> tank = index >= 0 ? tanks_[static_cast<std::size_t>(index)] : new (std::nothrow) CTank();
    if (!tank) continue;
    if (tank->LoadSetup(row) != 0) continue;  // left out of the visible ones: removed below
    tank->Initialize(id, this);
    visible.push_back(id);
    if (index < 0) {
      tanks_.push_back(tank);
      PublishList();
    }
  }
  db.Close();

  {
    TankListLock lock(*this);
    // The groups go first: a removed tank may be freed at once, and its group reaches it
    // by a plain pointer.
    ReleaseGroups();
    for (std::size_t i = tanks_.size(); i-- > 0;)
      if (std::find(visible.begin(), visible.end(), tanks_[i]->Id()) == visible.end()) RemoveTankAt(i);
  }

  db.Open();
  hr = BuildGroups(db);
  db.Close();
  return hr;
}

HRESULT CTankManager::BuildGroups(TankDb& db) {
  TankListLock lock(*this);
  std::set<std::int32_t> bad;  // groups without tb_tgroup row; their tanks run without group
  for (std::size_t i = tanks_.size(); i-- > 0;) {
    const std::int32_t groupId = tanks_[i]->Setup().group;
    if (groupId == 0 || bad.count(groupId) || FindGroupIndexById(groupId) >= 0) continue;
    com::ComPtr<CTankGroup> group = new (std::nothrow) CTankGroup();
    if (!group) continue;
    char sql[80];
    std::snprintf(sql, sizeof sql, "SELECT * FROM tb_tgroup WHERE grp_id = %d", groupId);
    db.Execute(sql);
    if (db.RecordCount() <= 0) {
      logMessage(LOG_PRI_ERR, "CTankManager::LoadTanksConfiguration - group doesn't exist %d in database", groupId);
      bad.insert(groupId);
      continue;
    }
    const std::int32_t read = group->LoadGroupRow(db.Row());
    // Too many members (logged): the group stays with the first nine, later tanks of its
    // id run without group object.
    group->Initialize(groupId, this);
    groups_.push_back(group);
    if (read < 0) return E_FAIL;
  }
  return S_OK;
}

}  // namespace zem::tanks
