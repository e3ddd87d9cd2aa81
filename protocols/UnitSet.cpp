/*
 * Turns a units text into unit codes by looking up each letter in the table for its position,
 * first for a preset, then for the text itself.
 */
#include "protocols/UnitSet.h"

namespace zem::protocols {
namespace {

struct Letter {
  char letter;
  std::uint32_t code;
};
// Matching is case-sensitive, and a letter's meaning depends on its position: L is litre here but
// pound in kMass.
constexpr Letter kVolume[] = {{'G', kUnitUsGallon}, {'I', kUnitImperialGallon}, {'L', kUnitLitre}};
constexpr Letter kLength[] = {{'C', kUnitCentimetre}, {'I', kUnitInch}, {'m', kUnitMillimetre}};
constexpr Letter kTemperature[] = {{'C', kUnitCelsius}, {'F', kUnitFahrenheit}, {'K', kUnitKelvin}};
constexpr Letter kMass[] = {{'K', kUnitKilogram}, {'L', kUnitPound}};

template <std::size_t N>
bool Take(const Letter (&letters)[N], char c, std::uint32_t& field) {
  for (const Letter& l : letters)
    if (l.letter == c) {
      field = l.code;
      return true;
    }
  return false;
}

}  // namespace

void UnitSet::Parse(const char* units) {
  if (!units) return;
  switch (units[0]) {
    case 'G': ApplyLetters("GIFL"); break;
    case 'I': ApplyLetters("IICL"); break;
    case 'L': ApplyLetters("LCCK"); break;
    default: break;
  }
  // Must follow the preset to override it: "GmC" gives US gallon, millimetre, Celsius and the
  // preset's pound.
  ApplyLetters(units);
}

void UnitSet::ApplyLetters(const char* text) {
  if (!text) return;
  // Stopping at the terminator keeps a short text from being read past its end; fields already set
  // stay set.
  if (!text[0] || !Take(kVolume, text[0], volume)) return;
  if (!text[1] || !Take(kLength, text[1], length)) return;
  if (!text[2] || !Take(kTemperature, text[2], temperature)) return;
  if (text[3]) Take(kMass, text[3], mass);
}

}  // namespace zem::protocols
