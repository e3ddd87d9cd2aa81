// The model texts of analog probes of other makes, as configured for a foreign probe
// connector: "710..." models and the "M3150-4..." models, which give the floats, the
// thermistors and their positions, the length and the maker letter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zem::pnet {

struct AnalogProbeModel {
  int floats = 0;
  int thermistors = 0;
  std::array<std::int32_t, 6> positions{};  // µm
  std::uint32_t length = 0;                 // µm
  int makerLetter = 0;
  std::int32_t capability = 1;
  bool clearsWaterFloat = false;  // a model with one float has no water float
};

// Inches to whole micrometres, rounded as stored.
constexpr std::int32_t InchesToMicrometres(double inches) {
  return static_cast<std::int32_t>(inches * 25400.0 + 0.5);
}

// The model, or nothing for a text no rule accepts.
std::optional<AnalogProbeModel> ParseAnalogProbeModel(std::string_view text);

}  // namespace zem::pnet
