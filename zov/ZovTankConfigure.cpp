// CZovTank: its configuration from the database and into the engine, and the tank
// configuration record (ZOV record 3).
#include <cstdint>

#include "common/VariantDate.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "zov/TankConfigLoads.h"
#include "zov/ZovTank.h"

namespace zem::zov {

// Gathers all that the engine needs before ConfigureEngine hands it over, so the schedule, points
// and pump lines have to be loaded first. May be called again for the same tank: the attached
// engine stays and the configuration is read anew.
void CZovTank::ApplyConfiguration(LEAKSTATLib::IAlgorithm* engine, bool offline) {
  if (!engineAttached_ && !offline) {
    engine_ = engine;
    engineAttached_ = true;
  }
  if (!owner_) return;
  SetSchedule(owner_->LeakTestParamsOf(values_.tankId));
  // The three loads query by this id, so it has to be set before them.
  points_.SetId(values_.tankId);
  // The results of the loads are passed over: a table that fails to load keeps neither the other
  // loads nor the engine configuration from running.
  LoadCorrectionTable(points_);
  LoadLearnedChart(points_);
  LoadStpLines(points_);
  if (offline) return;
  LoadLastReportDates();
  ConfigureEngine();
}

void CZovTank::SetSchedule(const CLeakTestParams* params) {
  if (!params) return;
  schedule_.howOften = params->howOften;
  schedule_.noSeldom = params->noSeldom;
  schedule_.timeOfDay = params->time;
  schedule_.weekDay = static_cast<std::uint32_t>(params->wday);
  requireTwoFailures_ = params->confirm;
  // One number carries several modes; ConfigureEngine takes bits 0, 2 and 3 out of it.
  leakDetectFlags_ = params->flags;
}

// Each report object carries the tank id into FindNewer and the found report's values out of it.
// Where nothing is found, the earlier date stays. Only the compliance report also sets the last
// conclusion.
void CZovTank::LoadLastReportDates() {
  if (!owner_) return;
  CLeakReport compliance(false);
  compliance.tankid = values_.tankId;
  if (owner_->ReportTable(false).FindNewer(kAnyReport, &compliance)) {
    schedule_.lastComplianceDate = compliance.endsDate;
    lastConclusion_ = compliance.leak_status;
  }
  CLeakReport detail(true);
  detail.tankid = values_.tankId;
  if (owner_->ReportTable(true).FindNewer(kAnyReport, &detail)) schedule_.lastDetailDate = detail.endsDate;
}

// Each engine call's failure is passed over: the steps go on with what the call left.
void CZovTank::ConfigureEngine() {
  if (!engine_ || !Tested()) return;
  engine_->CreateTank(values_.tankId);
  // Created before put_GroupId names it below; group 0 stands for a tank without a manifold and
  // needs none.
  if (values_.groupId != 0) engine_->CreateGroup(values_.groupId);
  com::ComPtr<LEAKSTATLib::ITank> tank;
  engine_->get_Tank(values_.tankId, tank.put());
  if (tank) {
    com::ComPtr<LEAKSTATLib::ITankConfig> config;
    com::ComPtr<LEAKSTATLib::ICorrectionTable> correction;
    com::ComPtr<LEAKSTATLib::IStrappingTable> chart;
    tank->get_TankConfig(config.put());
    tank->get_CorrectionTable(correction.put());
    tank->get_StrappingTable(chart.put());
    com::Variant created;
    tank->get_CreationDateSystem(&created);
    // An OLE date of 0.0 is taken as not yet stamped. A date already there is kept, so configuring
    // the tank again does not move its start. Both new dates come from one clock reading and so
    // name the same moment.
    if (created.ChangeType(VT_DATE) == S_OK && created.date() == 0.0) {
      const ZEMTIME_CZEMTIME now = GetClassZEMTime();
      com::Variant system;
      com::Variant user;
      FileTimeToVariantDate(now.system.Value(), &system);
      FileTimeToVariantDate(now.user.Value(), &user);
      tank->put_CreationDateSystem(system);
      tank->put_CreationDateUser(user);
    }
    // The modes and both tables hang on this condition too: without a config object none of them
    // is set, yet the record is still logged.
    if (config) {
      tank->put_GroupId(values_.groupId);
      tank->put_ProductId(values_.productId);
      tank->put_SerializeId(values_.serializeId);
      config->put_Name(com::Bstr(values_.name));
      config->put_Shape(values_.shape);
      config->put_Diameter(values_.diameter);
      config->put_DishedRadius(values_.dishedRadius);
      config->put_MaxVolume(values_.maxVolume);
      config->put_ManifoldOffset(values_.manifoldOffset);
      config->put_ProductDensity(values_.productDensity);
      config->put_VaporRecoveryType(values_.vaporRecovery);
      // Flags 5 (binary 0101) give LC 1, HT 1 and evaporation 0; flags 9 (1001) give 1, 0 and 1.
      tank->put_LCMode(leakDetectFlags_ & 1);
      tank->put_HTMode((leakDetectFlags_ >> 2) & 1);
      tank->put_EvaporationMode((leakDetectFlags_ >> 3) & 1);
      if (correction) {
        // Emptied first, or the points of an earlier configuration would remain beside the new
        // ones.
        correction->Clear();
        for (const LevelVolumePoint& p : points_.CorrectionPoints()) correction->Add(p.level, p.volume);
      }
      if (chart) {
        chart->Clear();
        for (const LevelVolumePoint& p : points_.ChartPoints()) chart->Add(p.level, p.volume);
      }
      // Read after the modes and tables are set and before the record that prints it. A failed
      // call leaves the value detected earlier.
      std::int32_t detected = lcModeAutoconfigured_;
      if (SUCCEEDED(tank->get_LCModeAutoconfigured(&detected))) lcModeAutoconfigured_ = detected;
    }
  }
  LogConfigurationRecord();
}

void CZovTank::LogConfigurationRecord() {
  zem::time::CalendarTime at;
  zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &at);
  // The arguments are matched to the format by position alone, so a new field must go into both at
  // the same place. The sizes are cast because %d takes an int, and the four schedule values are
  // unsigned, hence %u. A missing pump line prints as 0.
  logWMessage(LOG_PRI_NOTICE,
              "#{ZOV;%d;%d/%d/%d;%02d:%02d:%02d;%d;%d;%d;%.2lf;%.2lf;%.4lf;%.3lf;%.3lf;%d;%d;%d;%d;%d;%d;%d;%d;%u;%u;%u;%u}#",
              3, at.day, at.month, at.year, at.hour, at.minute, at.second, at.milliseconds, values_.tankId,
              values_.shape, values_.diameter, values_.dishedRadius, values_.maxVolume, values_.manifoldOffset,
              values_.productDensity, values_.vaporRecovery, points_.FirstPumpLine().line,
              points_.SecondPumpLine().line, requireTwoFailures_ ? 1 : 0, leakDetectFlags_, lcModeAutoconfigured_,
              static_cast<int>(points_.CorrectionPoints().size()), static_cast<int>(points_.ChartPoints().size()),
              schedule_.howOften, schedule_.noSeldom, schedule_.timeOfDay, schedule_.weekDay);
}

}  // namespace zem::zov
