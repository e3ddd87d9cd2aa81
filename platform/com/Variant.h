// Variant: the automation value, with the platform's VARTYPE numbers.
//
// A Variant owns what it holds: a BSTR text, a SafeArray (deep-copied with the Variant)
// or one reference on an interface pointer. A VT_BYREF Variant only points at storage
// owned by someone else (the caller of Invoke, for [out] arguments): a Variant of type
// VT_BYREF|VT_I4 points at an int32_t, VT_BYREF|VT_BSTR at a Bstr, VT_BYREF|VT_VARIANT at
// a Variant, VT_BYREF|VT_DISPATCH at an IDispatch* (an owned reference), and so on.
//
// Conversions (ChangeType, VariantChangeType) follow the platform's rules as far as the
// system relies on them:
//  - between numbers: floating values round half to even, out of range gives
//    DISP_E_OVERFLOW; VT_BOOL is 0 or -1 (VARIANT_TRUE), any non-zero number is true;
//  - numbers to text: integers in decimal, R4/R8 with up to 7/15 significant digits
//    ("2.5", "1E+20"), VT_CY with up to four decimals; VT_BOOL gives "-1"/"0", or
//    "True"/"False" with VARIANT_ALPHABOOL;
//  - text to numbers: decimal with optional sign, fraction and exponent, blanks around
//    allowed, "True"/"False" for VT_BOOL; anything else gives DISP_E_TYPEMISMATCH;
//  - VT_DATE is days since 1899-12-30 00:00 (the fraction is the time of day; before
//    that day the fraction still counts forward, as on the platform). As text it is
//    "YYYY-MM-DD hh:mm:ss", "YYYY-MM-DD" at midnight and "hh:mm:ss" on day 0; the same
//    forms (and "YYYY-MM-DDThh:mm[:ss]") are read back;
//  - VT_EMPTY converts to 0, "" and false; VT_NULL converts to nothing but VT_NULL;
//  - VT_EMPTY converts to a null VT_DISPATCH/VT_UNKNOWN;
//  - VT_DISPATCH converts to a value through its default member (DISPID_VALUE, property
//    get); VT_UNKNOWN and VT_DISPATCH convert into each other by QueryInterface;
//  - VT_BYREF sources are read through their pointer; arrays convert only to their own type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"

struct IUnknown;
struct IDispatch;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// A currency value: the amount times 10000.
struct CY {
  std::int64_t int64 = 0;
  friend bool operator==(const CY&, const CY&) = default;
};

namespace zem::com {

class SafeArray;

class Variant {
 public:
  Variant() noexcept { u_.i8 = 0; }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  // The common kinds convert implicitly; the rest have named makers below.
  Variant(int v) noexcept : vt_(VT_I4) { u_.i4 = v; }
  Variant(double v) noexcept : vt_(VT_R8) { u_.r8 = v; }
  Variant(bool v) noexcept : vt_(VT_BOOL) { u_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(const char* text);  // nullptr gives a null BSTR
  Variant(const std::string& text);
  Variant(std::string_view text);
  Variant(const Bstr& text);
  Variant(Bstr&& text);
  Variant(IDispatch* p);  // adds a reference; nullptr is a VT_DISPATCH holding null
  Variant(IUnknown* p);
  Variant(SafeArray array);  // VT_ARRAY | element type

  static Variant Null() noexcept;
  static Variant I1(std::int8_t v) noexcept;
  static Variant I2(std::int16_t v) noexcept;
  static Variant I4(std::int32_t v) noexcept { return Variant(static_cast<int>(v)); }
  static Variant I8(std::int64_t v) noexcept;
  static Variant UI1(std::uint8_t v) noexcept;
  static Variant UI2(std::uint16_t v) noexcept;
  static Variant UI4(std::uint32_t v) noexcept;
  static Variant UI8(std::uint64_t v) noexcept;
  static Variant Int(std::int32_t v) noexcept;
  static Variant UInt(std::uint32_t v) noexcept;
  static Variant R4(float v) noexcept;
  static Variant R8(double v) noexcept { return Variant(v); }
  static Variant Cy(CY v) noexcept;
  static Variant Date(DATE v) noexcept;
  static Variant Error(SCODE v) noexcept;
  static Variant Bool(bool v) noexcept { return Variant(v); }
  // A VT_BYREF Variant of type VT_BYREF|vt pointing at p (p must outlive the Variant).
  static Variant ByRef(VARTYPE vt, void* p) noexcept;

  VARTYPE vt() const noexcept { return vt_; }
  bool IsEmpty() const noexcept { return vt_ == VT_EMPTY; }
  bool IsByRef() const noexcept { return (vt_ & VT_BYREF) != 0; }
  bool IsArray() const noexcept { return (vt_ & VT_ARRAY) != 0; }

  // Field access; the caller knows the type (vt()). No conversion happens here.
  std::int8_t i1() const noexcept { return u_.i1; }
  std::int16_t i2() const noexcept { return u_.i2; }
  std::int32_t i4() const noexcept { return u_.i4; }
  std::int64_t i8() const noexcept { return u_.i8; }
  std::uint8_t ui1() const noexcept { return u_.ui1; }
  std::uint16_t ui2() const noexcept { return u_.ui2; }
  std::uint32_t ui4() const noexcept { return u_.ui4; }
  std::uint64_t ui8() const noexcept { return u_.ui8; }
  float r4() const noexcept { return u_.r4; }
  double r8() const noexcept { return u_.r8; }
  DATE date() const noexcept { return u_.r8; }
  CY cy() const noexcept { return CY{u_.i8}; }
  SCODE scode() const noexcept { return u_.i4; }
  VARIANT_BOOL boolVal() const noexcept { return u_.boolVal; }
  bool AsBool() const noexcept { return u_.boolVal != VARIANT_FALSE; }
  // VT_BSTR: the text. For another type: a null text (writing to it changes nothing).
  const Bstr& bstr() const noexcept;
  Bstr& bstr() noexcept;
  IDispatch* pdispVal() const noexcept { return u_.pdisp; }
  IUnknown* punkVal() const noexcept { return u_.punk; }
  // VT_ARRAY types: the array (owned by this Variant).
  SafeArray* parray() const noexcept { return u_.parray; }
  void* byref() const noexcept { return u_.byref; }
  // Takes the array out, leaving VT_EMPTY (nullptr when not an array).
  std::unique_ptr<SafeArray> DetachArray() noexcept;

  void Clear() noexcept;

  // Converts this value in place; on failure the value is unchanged.
  HRESULT ChangeType(VARTYPE vt, USHORT flags = 0);
  // Converts into *out (which may be this object). VT_BYREF is read through.
  HRESULT ConvertTo(VARTYPE vt, Variant* out, USHORT flags = 0) const;
  // The value a VT_BYREF Variant points at, as an owning Variant (copy for others).
  Variant Deref() const;

  // Shorthands that convert; they give a default when the conversion fails.
  std::int32_t ToI4(std::int32_t fallback = 0) const;
  double ToR8(double fallback = 0.0) const;
  std::string ToString() const;

  // Same type and equal value (arrays compare element by element). For tests and maps.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  union Value {
    std::int8_t i1;
    std::int16_t i2;
    std::int32_t i4;
    std::int64_t i8;
    std::uint8_t ui1;
    std::uint16_t ui2;
    std::uint32_t ui4;
    std::uint64_t ui8;
    float r4;
    double r8;
    VARIANT_BOOL boolVal;
    Bstr* bstr;
    IUnknown* punk;
    IDispatch* pdisp;
    SafeArray* parray;
    void* byref;
  };
  void CopyFrom(const Variant& other);

  VARTYPE vt_ = VT_EMPTY;
  Value u_;
};

}  // namespace zem::com

using VARIANT = zem::com::Variant;
using VARIANTARG = zem::com::Variant;

// Platform-style functions over Variant.
void VariantInit(VARIANT* v) noexcept;
HRESULT VariantClear(VARIANT* v) noexcept;
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

namespace zem::com {
// Date helpers (DATE = days since 1899-12-30).
struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};
bool DateFromParts(const DateParts& parts, DATE* out);  // false when a field is out of range
bool PartsFromDate(DATE date, DateParts* out);          // false outside years 100..9999

// Writes an [out] value through a caller's VT_BYREF argument: converted to the type the
// argument points at (a VT_VARIANT target takes the value as it is; an array only into an
// array of its own type); nothing is written when it does not convert or no pointer is set.
void StoreByRef(const Variant& target, Variant&& value);

}  // namespace zem::com
