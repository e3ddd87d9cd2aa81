// Value types of the DataAccess interfaces that the engine and the object share.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/DataAccess.h"
#include "platform/com/HResult.h"

namespace zem::dao {

// `Update` of a new row whose INSERT gave no row id.
inline constexpr HRESULT kHrNoRowId = zem::com::Hr(0x80004006u);

// The record of the type library.
using TDazDateTime = ::TDazDateTime;

// A value as the VARIANT members hand it over (the object layer maps it to a VARIANT).
struct DaoVariant {
  enum class Kind { Empty, I4, R8, Date, Text };
  Kind kind = Kind::Empty;
  std::int32_t i4 = 0;
  double r8 = 0;  // R8 and Date
  std::string text;
};

// Column type codes as recorded for a loaded result.
enum ColumnType : std::uint16_t {
  kColInteger = 1,
  kColFloat = 2,
  kColText = 3,
  kColBlob = 4,
  kColNull = 5,
  kColDateTime = 10,
  kColBigInt = 11,
};

// OLE automation dates (days since 1899-12-30; before it the fraction still counts
// forwards into the day). Years 100..9999; whole seconds, rounded.
bool OleDateFromFields(int year, int month, int day, int hour, int minute, int second, double* out);
bool OleDateToFields(double date, TDazDateTime* out);

}  // namespace zem::dao
