// The engine's fixed conversions to the US units its limits are stated in. These exact
// doubles decide verdicts that are compared with other consoles', so they are kept as
// they are rather than derived from the system's unit table.
#pragma once

namespace zem::sld {

inline constexpr double kInchPerCm = 0.39370078740157477;
inline constexpr double kUsGallonPerLitre = 0.26417205235814845;
inline constexpr double kLitrePerUsGallon = 3.7854117839999994;
inline constexpr double kFahrenheitPerCelsius = 1.8;  // for rates; absolute values add 32

inline double ToFahrenheit(double celsius) { return celsius * kFahrenheitPerCelsius + 32.0; }

}  // namespace zem::sld
