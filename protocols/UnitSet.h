// The units an engine reports in: volume, length, temperature and mass, as unit codes of
// common/ConvertUnit.h, set from a units text of letters.
#pragma once

#include <cstdint>

#include "common/ConvertUnit.h"

namespace zem::protocols {

struct UnitSet {
  std::uint32_t volume = kUnitLitre;
  std::uint32_t length = kUnitCentimetre;
  std::uint32_t temperature = kUnitCelsius;
  std::uint32_t mass = kUnitKilogram;

  // Nothing for a null text. The first letter chooses a preset (G "GIFL", I "IICL",
  // L "LCCK"; any other letter keeps the set), then the text's own letters apply.
  void Parse(const char* units);
  // Up to four letters, volume (G I L), length (C I m), temperature (C F K), mass (K L);
  // the scan stops at the first letter not valid for its position.
  void ApplyLetters(const char* text);
};

}  // namespace zem::protocols
