// The console's alarms in the TLS vocabulary: a tb_alarm row (joined with its tank probe,
// sensor and line test as TlsReportQueries.h joins it) becomes a TLS alarm category, a
// type number within it with its fixed text, and the number of the tank, sensor or line;
// and the computer record and display line that the status, alarm and sensor reports
// repeat for each alarm.
//
//   category  source (alm_object)            letter  type rule              texts
//    1        0, 7, 8, 12, 14, any other      ' '    SystemAlarmType        system
//    2        1 or 10 (tank, probe)           'T'    TlsAlarmType           tank
//    3 / 4    2 or 11, liquid / vapour model  'L'/'V' DescribeAlarm         sensor
//    5        6 (input)                       'I'    InputAlarmType         input
//   19        16                              'E'    Cat19AlarmType         category 19
//   20        1 or 10 with signal 36          ' '    SystemAlarmType        system
//   21        3 (pressure line)               'Q'    PressureLineAlarmType  line
//   28        2 or 11, another model          'S'    DescribeAlarm          sensor model
//   34        18 (relay)                      'R'    RelayAlarmType         relay
//   99        9                               ' '    OtherAlarmType         other
//
// The computer record's type of a sensor category is DescribeAlarm plus 1 (3, 4) or
// minus 1 (28); the display's is DescribeAlarm (3, 4) or minus 1 (28).
#pragma once

#include <cstdint>

#include "common/interfaces/DataAccess.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "protocols/tls350/TlsText.h"

namespace zem::protocols {

class TlsReportService;

// ---- categories -------------------------------------------------------------------
int AlarmCategory(IROWKX* row);
// 'T', 'L', 'V', 'I', 'E', 'Q', 'S', 'R'; a blank for 1, 20, 99 and any other.
char AlarmCategoryLetter(int category);
// "SYSTEM" (1), "TANK" (2), "OTHER" (any other).
const char* AlarmCategoryText(int category);
// alm_objectid for source kinds 1, 2, 3 and 6, tnk_id for 10, snr_id for 11, else 0.
std::int32_t AlarmNumber(IROWKX* row);

// ---- type rules, one per category ---------------------------------------------------
int SystemAlarmType(IROWKX* row);        // 1, 20
int TlsAlarmType(IROWKX* row);           // 2
int DescribeAlarm(IROWKX* row);          // 3, 4, 28: the TLS sensor status
int InputAlarmType(IROWKX* row);         // 5
int Cat19AlarmType(IROWKX* row);         // 19
int PressureLineAlarmType(IROWKX* row);  // 21
int RelayAlarmType(IROWKX* row);         // 34
int OtherAlarmType(IROWKX* row);         // 99
// The line leak report's type of a line alarm.
int LineLeakAlarmType(IROWKX* row);
// The type of the row in its category, as the computer record and the display line give it.
int RecordAlarmType(int category, IROWKX* row);
int DisplayAlarmType(int category, IROWKX* row);
// The category's text of a display type; "UNKNOWN STATUS" past the table's end.
const char* AlarmTypeText(int category, int displayType);
// The sensor reports' status text (a liquid or vapour sensor's type), the pressure line
// text of a PressureLineAlarmType, and the volumetric line text of a LineLeakAlarmType;
// "UNKNOWN STATUS" past each table's end.
inline const char* SensorStatusText(int code) { return AlarmTypeText(3, code); }
inline const char* LineStatusText(int code) { return AlarmTypeText(21, code); }
const char* VolumetricLineStatusText(int code);

// ---- sensors and tanks without an alarm row -------------------------------------------
// The tank's status as a tank type: probe out (DataStatus bit 0x1) 9, leak test active
// (0x20) 20, else 0.
int TankStatusCode(ITank* tank);
// The sensor's TLS status: 3 without a sensor; else DescribeAlarm of the first row of
// its alarm query (SqlSensorAlarms) when it has one (firstRow), else 1 when the sensor is
// not installed and 0 when it is.
int DescribeAlarmRow(ISensor* sensor, IROWKX* firstRow);

// ---- records and lines --------------------------------------------------------------
// The computer record: category, location category, type, number (2 digits each); with
// history the state (2 for the alarm's start, 1 for its end) and alm_time, else
// alm_occurs, as YYMMDDhhmm.
void FormatAlarmRecord(TlsText& out, IROWKX* row, bool history);
// The display line: letter and number, category, name (tank, sensor or line), type text,
// with history "ALARM" or "CLEAR", the date and time, CR LF.
void FormatAlarmLine(TlsReportService& reports, TlsText& out, IROWKX* row, bool history);

}  // namespace zem::protocols
