// The decoders of a sensor module's connector answers (from the third character on,
// after the connector character and '/'). Items are a letter, a digit and nibble numbers
// that each end with ','; a probe's descriptor ends with '/'. The grammar is that of
// tools/pnetsim/b-answers.txt. Each decoder fills its connector, keeps its link state and
// notifies the attached devices with the word of what changed.
#pragma once

#include <cstdint>

namespace zem::pnet {

class CProbeConnector;
class CSensorConnector;

struct ModuleAnswerContext {
  std::uint32_t measureTime = 0;      // of every reading of the answer (100 ms units)
  bool extendedLayout = false;        // the module takes the extended layout
};

// True when the probe's settings differ from the module's: the layout is to be sent again
// (its dirty flag is cleared).
bool DecodeModuleProbeAnswer(CProbeConnector& connector, const char* text, const ModuleAnswerContext& context);
void DecodeModuleSensorAnswer(CSensorConnector& connector, const char* text, const ModuleAnswerContext& context);

}  // namespace zem::pnet
