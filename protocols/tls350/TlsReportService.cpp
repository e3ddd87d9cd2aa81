// The report service's view of its engine.
#include "protocols/tls350/TlsReportService.h"

#include "protocols/tls350/TlsEngine.h"

namespace zem::protocols {

// Each call is forwarded to the engine and nothing is cached here, so a handler sees the engine's
// units, managers and peer as they stand at that moment. Only a reference is kept: the engine must
// outlive its service.
CTlsReplyBuilder& TlsReportService::Reply() { return engine_; }
const UnitSet& TlsReportService::Units() const { return engine_.Units(); }
DataAccessSession& TlsReportService::Database() const { return engine_.Database(); }
ITankManager* TlsReportService::TankManager() const { return engine_.TankManager(); }
ISensorManager* TlsReportService::SensorManager() const { return engine_.SensorManager(); }
IDispatch* TlsReportService::LineManager() const { return engine_.LineManager(); }
const char* TlsReportService::ProtocolName() const { return engine_.Build().name; }
std::string TlsReportService::PeerName() const { return engine_.PeerName(); }

}  // namespace zem::protocols
