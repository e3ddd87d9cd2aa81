/*
 * Maps request patterns to the engine members that answer them, and tells which rows change data.
 * The engine hands this table to its frame's reader, which returns the row that matched a request;
 * Dispatch then picks the computer or the display slot by the form of the request. A slot points
 * to an instantiation of Run, which passes the engine's report service, the request and its length
 * on to the family function. Before it picks a slot, Dispatch asks IsSetCommandRow about the row,
 * so that data-changing commands are logged and can be refused. All of it is constant data, with
 * no state kept between requests.
 */
#include "protocols/tls350/TlsCommandTable.h"

#include <cstring>

#include "protocols/tls350/TlsEngine.h"
#include "protocols/tls350/commands/ActiveAlarms.h"
#include "protocols/tls350/commands/AlarmHistory.h"
#include "protocols/tls350/commands/DeliveryErase.h"
#include "protocols/tls350/commands/DeliveryReports.h"
#include "protocols/tls350/commands/InventoryReports.h"
#include "protocols/tls350/commands/LeakTestReports.h"
#include "protocols/tls350/commands/LineLeakReports.h"
#include "protocols/tls350/commands/RemoteAlarmClear.h"
#include "protocols/tls350/commands/SensorReports.h"
#include "protocols/tls350/commands/SensorSetupReports.h"
#include "protocols/tls350/commands/ShiftInventory.h"
#include "protocols/tls350/commands/SoftwareRevision.h"
#include "protocols/tls350/commands/SystemSettings.h"
#include "protocols/tls350/commands/SystemStatus.h"
#include "protocols/tls350/commands/TankLimitReports.h"
#include "protocols/tls350/commands/TankSetupReports.h"
#include "protocols/tls350/commands/TankStatusReports.h"
#include "protocols/tls350/commands/Tls250Commands.h"
#include "protocols/tls350/commands/Tls250Inventory.h"
#include "protocols/tls350/commands/Tls250LeakTests.h"
#include "protocols/tls350/commands/ZovResults.h"

namespace zem::protocols {
namespace {

// The handler slots: a command family's function (commands/) as the engine member that
// runs it. A handler that serves several slots is named once here; the rest are each
// row's own. A TLS-350 row without a handler is answered as unknown, a TLS-250 row with
// the empty TLS-250 reply.
constexpr TlsCommandHandler kNone = nullptr;

// The family function is a template argument, not a run-time value, so each function gets its own
// instantiation of Run and a row can hold it as a bare member pointer. The function must be
// callable with the report service, the request and its length, since those are all that Run
// passes on; the matched row is not among them.
template <TlsCommand command>
constexpr TlsCommandHandler Slot = static_cast<TlsCommandHandler>(&CTlsEngine::Run<command>);
// The same handler fills both slots of its row, so the lower-case and the upper-case form of the
// command both reach it. With a null display slot the upper-case form would be answered as an
// unknown command.
constexpr TlsCommandHandler kRemoteAlarmClear = Slot<&RemoteAlarmClear>;  // "s00300", both formats
constexpr TlsCommandHandler kDeliveryErase = Slot<&DeliveryErase>;        // "s051??", both formats
constexpr TlsCommandHandler kSetDateTime = Slot<&SetDateTime>;              // "s50100??????????", both formats
// Only the display side is shared; the computer slots of the two rows differ. The handler gets the
// request but not the row, so the request's own text is all it has to tell "612" from "61D".
constexpr TlsCommandHandler kTankSetupDisplay = Slot<&ManifoldPartnersDisplay>;  // display of "i612??" and "i61D??"
constexpr TlsCommandHandler kC05Computer = nullptr;         // computer of "iC05??" and "iC07??**"
constexpr TlsCommandHandler kC05Display = nullptr;          // display of "iC05??" and "iC07??**"
constexpr TlsCommandHandler kC06Computer = nullptr;         // computer of "iC0600" and "iC0800**"
constexpr TlsCommandHandler kC06Display = nullptr;          // display of "iC0600" and "iC0800**"
// The two rows keep separate computer slots, so a change to this handler shows in the display
// replies of both and in neither computer reply.
constexpr TlsCommandHandler kRevisionDisplay = Slot<&RevisionDisplay>;     // display of "i90200" and "i90500"
// Three rows lead here and the row is not passed on, so which of them was asked for can be read
// only from the second character of the request.
constexpr TlsCommandHandler kTls250Group17 = Slot<&Cmd250StoredInventory>;        // "17?", "18?", "19?"
// As in the group above, the second character separates the three rows; the first one, '2' instead
// of '1', is what brings a request to this handler.
constexpr TlsCommandHandler kTls250Group27 = Slot<&Cmd250StoredInventoryReport>;  // "27?", "28?", "29?"

// IsSetCommandRow compares these with a row's pattern character for character, so each must be
// spelt exactly as in the table, down to the ten question marks of both set-time commands. A new
// row that changes data needs its pattern here as well; otherwise Dispatch runs it without the log
// entry and without the security code check.
constexpr const char* kSetCommandPatterns[] = {"s00300", "s051??", "s50100??????????", "003", "500??????????"};

}  // namespace

// The case of a TLS-350 request picks the slot: "i20100" runs InventoryComputer, "I20100" runs
// InventoryDisplay. The 74 TLS-350 rows come first, then 25 TLS-250 rows, whose display slot
// Dispatch does not read. The array holds exactly these 99 and the terminator, so a new row needs
// kTlsCommandRows raised with it, or the initialiser does not compile. The null pattern must stay
// last, as it marks the end. A row with two null slots is answered like a request that matched no
// row.
const TlsCommandRow kTlsCommandTable[kTlsCommandRows + 1] = {
    {"s00300", kRemoteAlarmClear, kRemoteAlarmClear},
    {"s051??", kDeliveryErase, kDeliveryErase},
    {"i10100", Slot<&SystemStatusComputer>, Slot<&SystemStatusDisplay>},
    {"i11100", Slot<&PriorityAlarmHistoryComputer>, Slot<&PriorityAlarmHistoryDisplay>},
    {"i11200", Slot<&NonPriorityAlarmHistoryComputer>, Slot<&NonPriorityAlarmHistoryDisplay>},
    {"i11300", Slot<&ActiveAlarmsComputer>, Slot<&ActiveAlarmsDisplay>},
    {"i201??", Slot<&InventoryComputer>, Slot<&InventoryDisplay>},
    {"i202??", Slot<&DeliveriesComputer>, Slot<&DeliveriesDisplay>},
    {"i203??", Slot<&LeakDetectComputer>, Slot<&LeakDetectDisplay>},
    {"i204??", Slot<&ShiftInventoryComputer>, Slot<&ShiftInventoryDisplay>},
    {"i205??", Slot<&TankStatusComputer>, Slot<&TankStatusDisplay>},
    {"i206??", Slot<&TankAlarmHistoryComputer>, Slot<&TankAlarmHistoryDisplay>},
    {"i207??", Slot<&LeakTestHistoryComputer>, Slot<&LeakTestHistoryDisplay>},
    {"i208??", Slot<&PreviousLeakTestsComputer>, Slot<&PreviousLeakTestsDisplay>},
    {"i209??", Slot<&LeakDetectDetailComputer>, Slot<&LeakDetectDetailDisplay>},
    {"i20B??", Slot<&AdjustedDeliveriesComputer>, Slot<&AdjustedDeliveriesDisplay>},
    {"i20C??", Slot<&LastDeliveryComputer>, Slot<&LastDeliveryDisplay>},
    {"i20G??", Slot<&LastPassedTestsComputer>, Slot<&LastPassedTestsDisplay>},
    {"i214??", Slot<&MassDensityComputer>, Slot<&MassDensityDisplay>},
    {"i215??", Slot<&MassDensityDeliveriesComputer>, Slot<&MassDensityDeliveriesDisplay>},
    {"i251??", Slot<&ZovResultsComputer>, Slot<&ZovResultsDisplay>},
    {"i301??", Slot<&LiquidSensorStatusComputer>, Slot<&LiquidSensorStatusDisplay>},
    {"i302??", Slot<&LiquidAlarmHistoryComputer>, Slot<&LiquidAlarmHistoryDisplay>},
    {"i306??", Slot<&VapourSensorStatusComputer>, Slot<&VapourSensorStatusDisplay>},
    {"i351??", Slot<&VolumetricLineReportComputer>, Slot<&VolumetricLineReportDisplay>},
    {"i352??", Slot<&VolumetricLineAlarmsComputer>, Slot<&VolumetricLineAlarmsDisplay>},
    {"i374??", Slot<&PressureLineHistoryComputer>, Slot<&PressureLineHistoryDisplay>},
    {"i376??", Slot<&PressureLinePassesComputer>, Slot<&PressureLinePassesDisplay>},
    {"i382??", Slot<&PressureLineAlarmsComputer>, Slot<&PressureLineAlarmsDisplay>},
    {"i50100", Slot<&SystemDateComputer>, Slot<&SystemDateDisplay>},
    {"s50100??????????", kSetDateTime, kSetDateTime},
    {"i50500", Slot<&SystemTypeComputer>, Slot<&SystemTypeDisplay>},
    {"i53100", Slot<&EndOfMessageComputer>, Slot<&EndOfMessageDisplay>},
    {"i601??", Slot<&TankConfigurationComputer>, Slot<&TankConfigurationDisplay>},
    {"i602??", Slot<&TankLabelComputer>, Slot<&TankLabelDisplay>},
    {"i603??", Slot<&TankProductCodeComputer>, Slot<&TankProductCodeDisplay>},
    {"i604??", Slot<&TankFullVolumeComputer>, Slot<&TankFullVolumeDisplay>},
    {"i607??", Slot<&TankDiameterComputer>, Slot<&TankDiameterDisplay>},
    {"i612??", Slot<&SiphonPartnersComputer>, kTankSetupDisplay},
    {"i61D??", Slot<&LinePartnersComputer>, kTankSetupDisplay},
    {"i621??", Slot<&LowProductLimitComputer>, Slot<&LowProductLimitDisplay>},
    {"i622??", Slot<&HighProductLimitComputer>, Slot<&HighProductLimitDisplay>},
    {"i623??", Slot<&OverfillLimitComputer>, Slot<&OverfillLimitDisplay>},
    {"i624??", Slot<&HighWaterLimitComputer>, Slot<&HighWaterLimitDisplay>},
    {"i626??", Slot<&LeakAlarmLimitComputer>, Slot<&LeakAlarmLimitDisplay>},
    {"i628??", Slot<&MaximumVolumeLimitComputer>, Slot<&MaximumVolumeLimitDisplay>},
    {"i629??", Slot<&DeliveryRequiredLimitComputer>, Slot<&DeliveryRequiredLimitDisplay>},
    {"i62A??", Slot<&AnnualTestVolumeComputer>, Slot<&AnnualTestVolumeDisplay>},
    {"i630??", Slot<&TestNotifyComputer>, Slot<&TestNotifyDisplay>},
    {"i636??", Slot<&PeriodicTestVolumeComputer>, Slot<&PeriodicTestVolumeDisplay>},
    {"i701??", Slot<&LiquidConfigurationComputer>, Slot<&LiquidConfigurationDisplay>},
    {"i702??", Slot<&LiquidLabelComputer>, Slot<&LiquidLabelDisplay>},
    {"i703??", Slot<&LiquidTypeComputer>, Slot<&LiquidTypeDisplay>},
    {"i704??", Slot<&LiquidCategoryComputer>, Slot<&LiquidCategoryDisplay>},
    {"i781??", Slot<&PressureLineConfigurationComputer>, Slot<&PressureLineConfigurationDisplay>},
    {"iC01??****", kNone, kNone},
    {"iC0200****", kNone, kNone},
    {"iC03??**", kNone, kNone},
    {"iC0400**", kNone, kNone},
    {"iC05??", kC05Computer, kC05Display},
    {"iC0600", kC06Computer, kC06Display},
    {"iC07??**", kC05Computer, kC05Display},
    {"iC0800**", kC06Computer, kC06Display},
    {"iC09??*", kNone, kNone},
    {"iC10??**", kNone, kNone},
    {"iC11??**", kNone, kNone},
    {"iC12??****", kNone, kNone},
    {"iC20??**", kNone, kNone},
    {"iC21??**", kNone, kNone},
    {"iC22??****", kNone, kNone},
    {"iC25??**", kNone, kNone},
    {"i90200", Slot<&RevisionComputer>, kRevisionDisplay},
    {"i90500", Slot<&SoftwareModuleComputer>, kRevisionDisplay},
    {"i*0100", Slot<&ModuleContentsComputer>, Slot<&ModuleContentsDisplay>},
    // TLS-250: computer-format handlers only.
    {"003", Slot<&Cmd250ClearAlarms>, kNone},
    {"10?", Slot<&Cmd250Inventory>, kNone},
    {"11?", Slot<&Cmd250LeakResults>, kNone},
    {"14?", kNone, kNone},
    {"15?", kNone, kNone},
    {"17?", kTls250Group17, kNone},
    {"18?", kTls250Group17, kNone},
    {"19?", kTls250Group17, kNone},
    {"1A?", kNone, kNone},
    {"1B?", kNone, kNone},
    {"1E?", kNone, kNone},
    {"1G?", kNone, kNone},
    {"20?", Slot<&Cmd250InventoryReport>, kNone},
    {"21?", Slot<&Cmd250LeakReport>, kNone},
    {"24?", kNone, kNone},
    {"25?", kNone, kNone},
    {"27?", kTls250Group27, kNone},
    {"28?", kTls250Group27, kNone},
    {"29?", kTls250Group27, kNone},
    {"2E?", kNone, kNone},
    {"2G?", kNone, kNone},
    {"500??????????", Slot<&Cmd250SetTime>, kNone},
    {"93?", kNone, kNone},
    {"A3?", kNone, kNone},
    {"A80", Slot<&Cmd250Identify>, kNone},
    {nullptr, kNone, kNone},
};

// Judges the row, not the request: the case the client used and the data after the command make no
// difference. Dispatch calls this for each non-empty request that has a row, and a true result
// sends the request through AdmitSetCommand before a slot is chosen.
bool IsSetCommandRow(const TlsCommandRow* row) {
  // The terminating row has a null pattern, which strcmp must not be given, and an unmatched
  // request has no row at all; neither counts as a set command.
  if (!row || !row->pattern) return false;
  for (const char* p : kSetCommandPatterns)
    if (std::strcmp(row->pattern, p) == 0) return true;
  // Reached for the other 94 rows of the table, which Dispatch serves without asking
  // AdmitSetCommand.
  return false;
}

}  // namespace zem::protocols
