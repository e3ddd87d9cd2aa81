/*
 * Recognises own-make line-leak sensors by their model and creates connectors by device code,
 * leaving probes to CreateProbeConnector.
 */
#include "probenet/SensorConnector.h"

#include "probenet/ConnectorTable.h"
#include "probenet/ProbeConnector.h"

namespace zem::pnet {

bool CNativeSensorConnector::IsLineLeakSensor() const {
  const std::string model = Model();
  // Only the first seven characters count, so a longer model such as "47-8829-001" matches too.
  return model.compare(0, 7, "47-8829") == 0 || model.compare(0, 7, "47-8857") == 0;
}

CConnector* CreateConnectorDevice(int code) {
  switch (code) {
    case 1:
      return new CNativeSensorConnector();
    case 2:
      return new CForeignSensorConnector();
    case 3:
    case 4:
      return CreateProbeConnector(code);
    // An unknown code gives null, which callers have to check.
    default:
      return nullptr;
  }
}

}  // namespace zem::pnet
