// The field forms of the engine state text: ";"-terminated single-byte fields, sections
// opened by a tag "*ABC;". Doubles "%.10f" with trailing zeros trimmed to one decimal
// ("N" for NaN), dates by fixed widths yyyymmddhhmmssmmm ("N" for the DATE 0).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sldengine/Fit.h"

namespace zem::leakstat {

class StateWriter {
 public:
  static constexpr std::size_t kGrowth = 10240;  // the buffer grows by this many bytes
  void Tag(const char* name);
  void Int(int v);
  void Double(double v);
  void Date(double v);
  void Text(std::string_view v);
  // An STA section: minimum, maximum, mean, slope, standard error, residual deviation.
  void Summary(const sld::RegressionSummary& s);
  const std::string& Result() const { return out_; }

 private:
  void Field(std::string_view v);
  std::string out_;
};

// Reads fields in order. A field is missing at a tag, at an empty field or at the end of
// the text; a missing field does not move the position and reads as 0, NaN or the DATE 0.
class StateReader {
 public:
  explicit StateReader(std::string_view text) : text_(text) {}
  // Searches forward for the next tag, makes it current and moves past it; "" at the end.
  std::string_view NextTag();
  // Reads a tag; when it is not `name`, steps back to it so that it is seen again.
  bool Expect(std::string_view name);
  std::string_view Current() const { return current_; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  int Int();
  double Double();
  double Date();
  void Skip();  // a text field
  // Reads into s only what an STA section holds; fields it lacks stay unchanged.
  void Summary(sld::RegressionSummary& s);
  // A double when the next field is present; false (nothing read) when it is missing.
  bool TryDouble(double& v);
  bool TryInt(int& v);
  bool TryDate(double& v);
  bool FieldPresent() const;

 private:
  std::string_view Take();
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view current_;
};

}  // namespace zem::leakstat
