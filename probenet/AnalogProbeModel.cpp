/*
 * Turns a probe's model text into its geometry by reading characters at fixed indexes.
 * ParseAnalogProbeModel picks the rule by prefix: one computes thermistor positions from lengths
 * in the text, the other looks them up in a table by length code. Both work in inches and convert
 * to micrometres when storing, and a text that breaks a rule yields nothing rather than a partly
 * filled model.
 */
#include "probenet/AnalogProbeModel.h"

#include <cctype>

namespace zem::pnet {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Gives NUL past the end, so the parsers can test fixed indexes on a short text without checking
// its length first.
char At(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

int DigitAt(std::string_view text, std::size_t i) { return IsDigit(At(text, i)) ? At(text, i) - '0' : -1; }

// The decimal number that starts at index i (0 when none).
long NumberAt(std::string_view text, std::size_t i) {
  long n = 0;
  // The bound lets at most nine digits in, so n stays below 1000000000 and fits even a 32-bit
  // long.
  for (; i < text.size() && IsDigit(text[i]) && n < 100000000; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// Inches by the probe length L2 (in inches) for the V models: the values of the bands
// 720 < L2 <= 840, > 600, > 432, > 288, > 144 and the rest, in that order.
double ByLength(long l2, const double (&bands)[6]) {
  // The order of the tests matters, as each one relies on the longer bands being gone: 300 fails
  // the first three and takes bands[3]. Only the first band has an upper limit, so a length above
  // 840 takes bands[1].
  if (l2 > 720 && l2 <= 840) return bands[0];
  if (l2 > 600) return bands[1];
  if (l2 > 432) return bands[2];
  if (l2 > 288) return bands[3];
  if (l2 > 144) return bands[4];
  return bands[5];
}

// Index 3 holds a digit, 4 the kind, 5 to 7 the number l1, 8 the mount, 9 the thermistor count, 12
// the float count and 14 onwards l2. The mount letter at 8 ends l1.
std::optional<AnalogProbeModel> Model710(std::string_view text) {
  const char kind = At(text, 4);
  const char mount = At(text, 8);
  if ((kind != 'M' && kind != 'R' && kind != 'K' && kind != 'V') || (mount != 'R' && mount != 'T') ||
      At(text, 11) != 'F' || At(text, 13) != 'L')
    return std::nullopt;
  const int a = DigitAt(text, 3);
  const long l1 = NumberAt(text, 5);
  const int thermistors = DigitAt(text, 9);
  const int floats = DigitAt(text, 12);
  const long l2 = NumberAt(text, 14);
  // DigitAt gives -1 for a character that is not a digit, so a missing float count is refused here
  // too.
  if (floats < 0 || floats > 6) return std::nullopt;

  AnalogProbeModel m;
  m.capability = 1;
  m.floats = floats;
  m.clearsWaterFloat = floats == 1;
  if (thermistors == 1) {
    double inches = 0;
    if (kind == 'M' || kind == 'R') inches = mount == 'R' ? 18.0 : 4.0;
    else if (kind == 'K') inches = 5.5;
    else inches = ByLength(l2, {45, 42, 38, 35, 30, 27});
    m.positions[0] = InchesToMicrometres(inches);
  } else if (thermistors == 5) {
    double k = 0;
    if (kind == 'M' || kind == 'R') k = 2;
    else if (kind == 'K') k = 3;
    else k = ByLength(l2, {25, 22, 18, 15, 10, 7});
    // Five thermistors divide l1 + k into six equal parts. Kind R with l1 = 100 gives (100 + 2) /
    // 6 = 17, so they sit at 17, 34, 51, 68 and 85 inches.
    const double step = (static_cast<double>(l1) + k) / 6.0;
    for (int i = 0; i < 5; ++i) m.positions[static_cast<std::size_t>(i)] = InchesToMicrometres((i + 1) * step);
  } else {
    return std::nullopt;
  }
  m.thermistors = thermistors;
  // Must follow the branches above, because it replaces the first position they set; the other
  // positions stay as computed.
  if (kind == 'V' && a == 1) m.positions[0] = InchesToMicrometres(ByLength(l2, {25, 23, 21, 18, 14, 12}));
  m.makerLetter = l2 > 216 ? 'L' : 'S';
  m.length = static_cast<std::uint32_t>(InchesToMicrometres(static_cast<double>(l2)));
  return m;
}

struct ThermistorRow {
  int code;
  double inches[5];
};

// Thermistor positions (inches) of the M3150 models by length code.
constexpr ThermistorRow kM3150Rows[] = {
    {40, {0.5, 10.2, 17.7, 25.0, 33.4}},     {45, {1.1, 12.1, 20.2, 28.7, 38.1}},
    {50, {1.8, 13.9, 22.7, 32.4, 42.8}},     {55, {2.6, 16.0, 26.0, 36.3, 47.8}},
    {60, {3.5, 18.0, 29.2, 40.2, 52.7}},     {65, {4.2, 20.0, 32.1, 44.0, 57.6}},
    {70, {4.9, 22.0, 34.9, 47.8, 62.4}},     {75, {5.7, 23.9, 37.4, 51.6, 67.3}},
    {80, {6.4, 25.8, 39.9, 55.4, 72.1}},     {85, {7.2, 27.8, 42.4, 59.4, 77.0}},
    {90, {7.9, 29.7, 44.9, 63.4, 81.8}},     {95, {8.6, 31.7, 48.6, 67.0, 86.6}},
    {100, {9.3, 33.6, 52.2, 70.5, 91.4}},    {105, {10.1, 35.6, 55.1, 74.3, 96.3}},
    {110, {10.8, 37.6, 58.0, 78.1, 101.1}},  {115, {11.6, 39.5, 60.9, 81.9, 106.0}},
    {120, {12.3, 41.4, 63.7, 85.7, 110.8}},  {125, {12.8, 43.1, 65.7, 89.3, 115.4}},
    {130, {13.3, 44.9, 67.7, 92.9, 120.0}},  {135, {14.0, 46.8, 70.6, 96.6, 124.9}},
    {140, {14.7, 48.7, 73.4, 100.4, 129.7}}, {145, {15.4, 50.7, 76.2, 104.2, 134.5}},
    {150, {16.1, 52.6, 79.0, 108.0, 139.3}}, {155, {16.9, 54.5, 81.8, 111.8, 144.2}},
    {160, {17.6, 56.5, 84.6, 115.5, 149.0}},
};

std::optional<AnalogProbeModel> ModelM3150(std::string_view text) {
  const int tens = DigitAt(text, 7);
  const int ones = DigitAt(text, 8);
  if (At(text, 6) != '4' || tens < 0 || ones < 0) return std::nullopt;
  // The optional digit at index 9 refines the code: "M3150-412" gives 120 and "M3150-4065" gives
  // 65. Only an exact table code is accepted, so 62 yields nothing.
  int code = (tens * 10 + ones) * 10;
  if (IsDigit(At(text, 9))) code += At(text, 9) - '0';
  for (const ThermistorRow& row : kM3150Rows) {
    if (row.code != code) continue;
    AnalogProbeModel m;
    m.capability = 1;
    m.floats = 2;
    m.thermistors = 5;
    for (std::size_t i = 0; i < 5; ++i) m.positions[i] = InchesToMicrometres(row.inches[i]);
    // This is 1.2 inches per code unit plus 6: code 60 gives 780 / 10 = 78 inches, stored as
    // 1981200 µm.
    m.length = static_cast<std::uint32_t>(InchesToMicrometres((12.0 * code + 60.0) / 10.0));
    m.makerLetter = 'E';
    return m;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AnalogProbeModel> ParseAnalogProbeModel(std::string_view text) {
  if (text.starts_with("710")) return Model710(text);
  if (text.starts_with("M3150-")) return ModelM3150(text);
  return std::nullopt;
}

}  // namespace zem::pnet
