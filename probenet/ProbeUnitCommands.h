// The command payloads of a probe interface unit (data frames to the unit). Digits are
// ASCII ('0' | value); '@' stands for "all".
#pragma once

#include <string>

namespace zem::pnet {

class CProbeConnector;
class CSensorConnector;

// 'F', connector, index (-1: '@').
std::string FindRequestCommand(int c, int i);
// 'C', "@@D1,1/", '0'.
std::string UnitConfigurationCommand();
// 'C', c, i, 'P', fprio (nibble number), ',', tprio & 15 | 0x30, the third setting
// (nibble number); another make adds ',', the velocity (nibble number), ',' and the
// model, whose fourth character goes as '0' when it begins with "710".
std::string ProbeConfigurationCommand(int c, int i, const CProbeConnector& connector);
// 'C', c, i, 'S' (own make) or 'R' (another make), fprio (nibble number).
std::string SensorConfigurationCommand(int c, int i, const CSensorConnector& connector);

}  // namespace zem::pnet
