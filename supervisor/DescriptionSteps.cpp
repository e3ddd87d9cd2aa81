/*
 * Binds the set-up steps to the loaded description: each method passes its part of description_,
 * and care_ where needed, to the free function that does the work. The zem::supervisor::
 * qualification is required, since the bare name would find the member itself. StartApplications
 * differs in using the application starter.
 */
#include <stdexcept>

#include "supervisor/DatabaseUpdate.h"
#include "supervisor/SetupSequence.h"
#include "supervisor/SetupSteps.h"

namespace zem::supervisor {

int DescriptionSteps::WriteVersionList() { return zem::supervisor::WriteVersionList(description_.versionChecks()); }

int DescriptionSteps::RemoveRegistrySettings(std::int32_t phase) {
  return zem::supervisor::RemoveRegistrySettings(care_, description_.registryRemove(), phase);
}

int DescriptionSteps::ApplyRegistrySettings() {
  return zem::supervisor::ApplyRegistrySettings(care_, description_.registryAdd(), 0);
}

int DescriptionSteps::CopyFiles() { return zem::supervisor::CopyFiles(care_, description_.copies()); }

// The list is passed on for writing: the handles stored in its entries are the ones UnloadDrivers
// later reads.
int DescriptionSteps::LoadDrivers() { return zem::supervisor::LoadDrivers(care_, description_.driversForUpdate()); }

int DescriptionSteps::RegisterComServers(bool registering) {
  return zem::supervisor::RegisterComServers(care_, description_.comServers(), registering);
}

int DescriptionSteps::WriteServiceRunList() { return zem::supervisor::WriteServiceRunList(care_, description_.runCom()); }

int DescriptionSteps::WriteServiceStopList() {
  return zem::supervisor::WriteServiceStopList(care_, description_.closeCom());
}

int DescriptionSteps::UpdateDatabases() { return zem::supervisor::UpdateDatabases(care_); }

int DescriptionSteps::CheckDatabaseVersions() {
  return zem::supervisor::CheckDatabaseVersions(care_, description_.versionChecks());
}

int DescriptionSteps::SaveGlobalInfo() { return zem::supervisor::SaveGlobalInfo(care_); }

int DescriptionSteps::StartApplications() {
  // A missing starter is an error in how the steps were put together, so it throws instead of
  // returning a code.
  if (!starter_) throw std::logic_error("set-up step 11 without an application starter");
  starter_->RefreshVersionList();
  return starter_->StartApplications(description_.applicationsForUpdate());
}

int DescriptionSteps::UnloadDrivers() { return zem::supervisor::UnloadDrivers(care_, description_.driversForUpdate()); }

}  // namespace zem::supervisor
