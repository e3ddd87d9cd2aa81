// ConnectorTable: the view of a unit's live connector table that the host's registration
// and the peripheral objects use. A position is (connector c, index i); the connector
// object there carries the PNetID unit id | (c << 8) | (i << 4).
#pragma once

#include <cstdint>
#include <string>

namespace zem::pnet {

class CConnector;

inline constexpr int kUnitConnectors = 8;
inline constexpr int kConnectorPositions = 16;

class ConnectorTable {
 public:
  virtual ~ConnectorTable() = default;
  virtual int NumberOfConnectors() const = 0;
  // id -1: every non-null position; id above 8: the connector of that PNetID; else the
  // connector number.
  virtual int NumberOfDevices(int id) const = 0;
  // The object for a device code (1, 2 sensors, 3, 4 probes) at the position of id,
  // made when the position is free; nullptr when refused.
  virtual CConnector* CreateConnector(int code, std::uint32_t id, const std::string& serial) = 0;
  // Clears the position that holds it (live table, else the discovery table); the
  // connector, or nullptr when neither holds it.
  virtual CConnector* RemoveConnector(CConnector* connector) = 0;
  virtual CConnector* ConnectorAt(int c, int i) const = 0;
  virtual void SetConnectorAt(int c, int i, CConnector* connector) = 0;
  virtual int CountAt(int c) const = 0;
};

// The connector object of a device code: 1 own-make sensor, 2 sensor of another make
// (without the new-object mark), 3 own-make probe, 4 probe of another make; else nullptr.
CConnector* CreateConnectorDevice(int code);

}  // namespace zem::pnet
