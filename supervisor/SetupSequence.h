// The main set-up sequence: the numbered steps that apply the installation description,
// run from a first to a last step in the order 1, 2, ..., 11, 14, 12, 13, with one
// summary line each (priority 6) or, for a failing step, its critical line (priority 2)
// and its code. Between steps 1 to 11 a requested system down (reset source bits
// 0xE000) ends the sequence with 1.
//
// The steps are calls of a SetupStepSet, so that tests can record them; DescriptionSteps
// is the set the supervisor runs, over the description and the set-up steps.
#pragma once

#include <cstdint>
#include <vector>

#include "supervisor/DatabaseCare.h"
#include "supervisor/InitDescription.h"
#include "supervisor/ResetSource.h"

namespace zem::supervisor {

enum SetupStep : std::uint16_t {
  kStepVersionList = 1,
  kStepRegistry = 2,
  kStepCopyFiles = 3,
  kStepLoadDrivers = 4,
  kStepRegisterCom = 5,
  kStepRunList = 6,
  kStepStopList = 7,
  kStepUpdateDatabase = 8,
  kStepCheckDatabase = 9,
  kStepGlobalInfo = 10,
  kStepApplications = 11,
  kStepUnloadDrivers = 12,
  kStepRemovePostSettings = 13,
  kStepUnregisterCom = 14,
};

// Step 11's result when a watchdog client ran out while applications were started; the
// sequence writes no critical line for it.
inline constexpr int kErrStartWatchdogExpired = -4097;

// One call per operation of the table of steps; each returns its count or a negative code.
class SetupStepSet {
 public:
  virtual ~SetupStepSet() = default;
  virtual int WriteVersionList() = 0;                        // 1
  virtual int RemoveRegistrySettings(std::int32_t phase) = 0;  // 2 (phase 0), 13 (phase 1)
  virtual int ApplyRegistrySettings() = 0;                   // 2, phase 0
  virtual int CopyFiles() = 0;                               // 3
  virtual int LoadDrivers() = 0;                             // 4
  virtual int RegisterComServers(bool registering) = 0;      // 5, 14
  virtual int WriteServiceRunList() = 0;                     // 6
  virtual int WriteServiceStopList() = 0;                    // 7
  virtual int UpdateDatabases() = 0;                         // 8
  virtual int CheckDatabaseVersions() = 0;                   // 9
  virtual int SaveGlobalInfo() = 0;                          // 10
  virtual int StartApplications() = 0;                       // 11
  virtual int UnloadDrivers() = 0;                           // 12
};

// Step 11's work: the System object's version list refreshed, then the applications of
// the description started (the process manager).
class ApplicationStarter {
 public:
  virtual ~ApplicationStarter() = default;
  virtual void RefreshVersionList() = 0;
  // The number of processes running, or a negative code (kErrStartWatchdogExpired).
  virtual int StartApplications(std::vector<ApplicationEntry>& applications) = 0;
};

// The steps over a loaded description. Without a starter, step 11 cannot run: calling it
// throws std::logic_error.
class DescriptionSteps final : public SetupStepSet {
 public:
  DescriptionSteps(InitDescription& description, const DatabaseCare& care, ApplicationStarter* starter = nullptr)
      : description_(description), care_(care), starter_(starter) {}

  int WriteVersionList() override;
  int RemoveRegistrySettings(std::int32_t phase) override;
  int ApplyRegistrySettings() override;
  int CopyFiles() override;
  int LoadDrivers() override;
  int RegisterComServers(bool registering) override;
  int WriteServiceRunList() override;
  int WriteServiceStopList() override;
  int UpdateDatabases() override;
  int CheckDatabaseVersions() override;
  int SaveGlobalInfo() override;
  int StartApplications() override;
  int UnloadDrivers() override;

 private:
  InitDescription& description_;
  const DatabaseCare& care_;
  ApplicationStarter* starter_;
};

// Runs the steps from first to last (low 16 bits of each): 1 when they ran or a system
// down cut them short, else the failing step's code. A first step outside 1 to 14 does
// nothing and gives 1.
int RunSetupSequence(SetupStepSet& steps, const SupervisorStatus& status, std::uint32_t first, std::uint32_t last);

}  // namespace zem::supervisor
