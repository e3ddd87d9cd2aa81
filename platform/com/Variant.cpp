// Variant storage and the conversion rules described in Variant.h.
#include "platform/com/Variant.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/os/AsciiCase.h"
#include "platform/time/OleDate.h"

namespace zem::com {

namespace {

// Holds a tagged value: vt_ says which member of the union u_ is live and whether the variant owns
// it, and the copy, clear and compare code branches on that tag. Conversions all run through
// ConvertTo, which first resolves by-reference values with Deref, then handles interfaces, dates
// and text, and sends numbers through the intermediate Num (NumOf or TextToNum in, NumToVariant
// out). StoreByRef goes the other way and writes a converted value into the caller's typed
// location. The free Variant* functions at the end are thin wrappers that add null checks.
const Bstr kNullBstr;

bool IsInterface(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

}  // namespace

// ---- storage ---------------------------------------------------------------------------

Variant::Variant(const Variant& other) {
  u_.i8 = 0;
  CopyFrom(other);
}

// Steals the payload without touching reference counts; other becomes empty so that the string,
// array or interface keeps a single owner.
Variant::Variant(Variant&& other) noexcept : vt_(other.vt_), u_(other.u_) {
  other.vt_ = VT_EMPTY;
  other.u_.i8 = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made before the old value is released, so an allocation that throws leaves this
    // variant as it was.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // The old payload must be released before u_ is overwritten, and the self-assignment test
    // above keeps this from destroying the value about to be moved.
    Clear();
    vt_ = other.vt_;
    u_ = other.u_;
    other.vt_ = VT_EMPTY;
    other.u_.i8 = 0;
  }
  return *this;
}

// Deep-copies strings and arrays, shares interfaces by adding a reference, and copies everything
// else bit for bit. It overwrites vt_ and u_ without releasing them, so it may only be called on a
// variant that owns nothing.
void Variant::CopyFrom(const Variant& other) {
  vt_ = VT_EMPTY;
  u_.i8 = 0;
  // Tested before IsArray because a by-reference array carries both flags; here just the borrowed
  // pointer is copied, not the array.
  if (other.IsByRef()) {
    u_ = other.u_;
  } else if (other.IsArray()) {
    u_.parray = other.u_.parray ? new SafeArray(*other.u_.parray) : nullptr;
  } else if (other.vt_ == VT_BSTR) {
    u_.bstr = new Bstr(*other.u_.bstr);
  } else if (IsInterface(other.vt_)) {
    u_ = other.u_;
    // Going through punk serves VT_DISPATCH too, because IDispatch derives singly from IUnknown.
    if (u_.punk) u_.punk->AddRef();
  } else {
    u_ = other.u_;
  }
  // The tag is set last: if an allocation above throws, the variant is still VT_EMPTY and claims
  // no payload.
  vt_ = other.vt_;
}

// Frees what the tag says is owned and leaves VT_EMPTY. A by-reference variant owns nothing, so
// its target is left alone, even when it is a string or an array.
void Variant::Clear() noexcept {
  if (!IsByRef()) {
    if (IsArray()) delete u_.parray;
    else if (vt_ == VT_BSTR) delete u_.bstr;
    else if (vt_ == VT_DISPATCH && u_.pdisp) u_.pdisp->Release();
    else if (vt_ == VT_UNKNOWN && u_.punk) u_.punk->Release();
  }
  vt_ = VT_EMPTY;
  u_.i8 = 0;
}

Variant::Variant(const char* text) : vt_(VT_BSTR) { u_.bstr = new Bstr(text); }
Variant::Variant(const std::string& text) : vt_(VT_BSTR) { u_.bstr = new Bstr(text); }
Variant::Variant(std::string_view text) : vt_(VT_BSTR) { u_.bstr = new Bstr(text); }
Variant::Variant(const Bstr& text) : vt_(VT_BSTR) { u_.bstr = new Bstr(text); }
Variant::Variant(Bstr&& text) : vt_(VT_BSTR) { u_.bstr = new Bstr(std::move(text)); }
// Takes its own reference, so the caller keeps the one it had. A null pointer is allowed and still
// gives a VT_DISPATCH variant, meaning "no object".
Variant::Variant(IDispatch* p) : vt_(VT_DISPATCH) {
  u_.pdisp = p;
  if (p) p->AddRef();
}
Variant::Variant(IUnknown* p) : vt_(VT_UNKNOWN) {
  u_.punk = p;
  if (p) p->AddRef();
}
// The tag is computed in the initializer list, while array still has its contents; the body then
// moves them to the heap.
Variant::Variant(SafeArray array) : vt_(static_cast<VARTYPE>(VT_ARRAY | array.ElementType())) {
  u_.parray = new SafeArray(std::move(array));
}

// Builds a maker that stores a plain value under its tag. Tag and union member must match, since
// Clear, Deref and operator== choose the member by the tag. It suits only types without ownership:
// nothing is allocated and no reference is added.
#define ZEM_MAKER(Name, Type, VT, field) \
  Variant Variant::Name(Type v) noexcept { \
    Variant r;                             \
    r.vt_ = VT;                            \
    r.u_.field = v;                        \
    return r;                              \
  }
ZEM_MAKER(I1, std::int8_t, VT_I1, i1)
ZEM_MAKER(I2, std::int16_t, VT_I2, i2)
ZEM_MAKER(I8, std::int64_t, VT_I8, i8)
ZEM_MAKER(UI1, std::uint8_t, VT_UI1, ui1)
ZEM_MAKER(UI2, std::uint16_t, VT_UI2, ui2)
ZEM_MAKER(UI4, std::uint32_t, VT_UI4, ui4)
ZEM_MAKER(UI8, std::uint64_t, VT_UI8, ui8)
ZEM_MAKER(Int, std::int32_t, VT_INT, i4)
ZEM_MAKER(UInt, std::uint32_t, VT_UINT, ui4)
ZEM_MAKER(R4, float, VT_R4, r4)
ZEM_MAKER(Date, DATE, VT_DATE, r8)
ZEM_MAKER(Error, SCODE, VT_ERROR, i4)
#undef ZEM_MAKER

Variant Variant::Null() noexcept {
  Variant r;
  r.vt_ = VT_NULL;
  return r;
}
Variant Variant::Cy(CY v) noexcept {
  Variant r;
  r.vt_ = VT_CY;
  r.u_.i8 = v.int64;
  return r;
}
Variant Variant::ByRef(VARTYPE vt, void* p) noexcept {
  Variant r;
  r.vt_ = static_cast<VARTYPE>(vt | VT_BYREF);
  r.u_.byref = p;
  return r;
}

// A variant of another type yields a shared null string instead of an error; nothing is converted.
// Use ToString for a conversion.
const Bstr& Variant::bstr() const noexcept { return vt_ == VT_BSTR ? *u_.bstr : kNullBstr; }
// For a variant that is not a string this returns a per-thread scratch string, emptied on each
// such call. Writes to it never reach the variant, and a later call on the same thread clears it.
Bstr& Variant::bstr() noexcept {
  static thread_local Bstr scratch;
  if (vt_ == VT_BSTR) return *u_.bstr;
  scratch.clear();
  return scratch;
}

// Hands the array to the caller and empties the variant, so that Clear does not delete it a second
// time. Returns null for a non-array, for a by-reference array, which is not owned, and for an
// array variant without an array.
std::unique_ptr<SafeArray> Variant::DetachArray() noexcept {
  if (!IsArray() || IsByRef()) return nullptr;
  std::unique_ptr<SafeArray> a(u_.parray);
  vt_ = VT_EMPTY;
  u_.i8 = 0;
  return a;
}

// Returns an owned copy of the value pointed to, never a by-reference variant. A null pointer or
// an unlisted type gives an empty variant.
Variant Variant::Deref() const {
  if (!IsByRef()) return *this;
  const VARTYPE base = static_cast<VARTYPE>(vt_ & ~VT_BYREF);
  void* p = u_.byref;
  if (!p) return Variant();
  if (base & VT_ARRAY) {
    auto* a = static_cast<SafeArray*>(p);
    // The array is copied in full, so later changes to the caller's array do not show in the
    // result.
    return Variant(SafeArray(*a));
  }
  switch (base) {
    case VT_I1: return I1(*static_cast<std::int8_t*>(p));
    case VT_I2: return I2(*static_cast<std::int16_t*>(p));
    case VT_I4: return I4(*static_cast<std::int32_t*>(p));
    case VT_INT: return Int(*static_cast<std::int32_t*>(p));
    case VT_I8: return I8(*static_cast<std::int64_t*>(p));
    case VT_UI1: return UI1(*static_cast<std::uint8_t*>(p));
    case VT_UI2: return UI2(*static_cast<std::uint16_t*>(p));
    case VT_UI4: return UI4(*static_cast<std::uint32_t*>(p));
    case VT_UINT: return UInt(*static_cast<std::uint32_t*>(p));
    case VT_UI8: return UI8(*static_cast<std::uint64_t*>(p));
    case VT_R4: return R4(*static_cast<float*>(p));
    case VT_R8: return R8(*static_cast<double*>(p));
    case VT_DATE: return Date(*static_cast<double*>(p));
    case VT_CY: return Cy(*static_cast<CY*>(p));
    case VT_ERROR: return Error(*static_cast<SCODE*>(p));
    // Any nonzero value counts as true, not just the usual VARIANT_TRUE.
    case VT_BOOL: return Bool(*static_cast<VARIANT_BOOL*>(p) != VARIANT_FALSE);
    case VT_BSTR: return Variant(*static_cast<Bstr*>(p));
    case VT_DISPATCH: return Variant(*static_cast<IDispatch**>(p));
    case VT_UNKNOWN: return Variant(*static_cast<IUnknown**>(p));
    // The inner variant may itself be by reference, so the chain is followed until it reaches a
    // value.
    case VT_VARIANT: return static_cast<Variant*>(p)->Deref();
    default: return Variant();
  }
}

// Strict equality without conversion: an I2 of 5 differs from an I4 of 5. By-reference variants
// are equal when they point to the same location, whatever it holds, and two VT_NULL values are
// equal.
bool operator==(const Variant& a, const Variant& b) {
  if (a.vt_ != b.vt_) return false;
  if (a.IsByRef()) return a.u_.byref == b.u_.byref;
  if (a.IsArray()) {
    if (!a.u_.parray || !b.u_.parray) return a.u_.parray == b.u_.parray;
    return *a.u_.parray == *b.u_.parray;
  }
  switch (a.vt_) {
    case VT_EMPTY:
    case VT_NULL: return true;
    // A null string and an empty one are kept apart here, so the null state is compared before the
    // text.
    case VT_BSTR: return a.u_.bstr->IsNull() == b.u_.bstr->IsNull() && *a.u_.bstr == *b.u_.bstr;
    case VT_I1:
    case VT_UI1: return a.u_.ui1 == b.u_.ui1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.u_.ui2 == b.u_.ui2;
    case VT_R4: return a.u_.r4 == b.u_.r4;
    case VT_R8:
    case VT_DATE: return a.u_.r8 == b.u_.r8;
    case VT_I8:
    case VT_UI8:
    case VT_CY: return a.u_.i8 == b.u_.i8;
    case VT_DISPATCH:
    // Compares the pointers as stored; two different interface pointers of one object are unequal.
    case VT_UNKNOWN: return a.u_.punk == b.u_.punk;
    // The remaining 32-bit types, such as VT_I4, VT_UI4 and VT_ERROR, compare by their bits.
    default: return a.u_.ui4 == b.u_.ui4;
  }
}

// ---- dates -----------------------------------------------------------------------------

namespace {
constexpr double kMinDate = -657434.0;         // 0100-01-01
constexpr double kMaxDate = 2958465.99999999;  // 9999-12-31 23:59:59
}  // namespace

bool DateFromParts(const DateParts& p, DATE* out) {
  return zem::time::OleDateFromFields(p.year, p.month, p.day, p.hour, p.minute, p.second, out);
}

bool PartsFromDate(DATE date, DateParts* out) {
  zem::time::CalendarTime c;
  if (!zem::time::OleDateToFields(date, &c)) return false;
  *out = DateParts{c.year, c.month, c.day, c.hour, c.minute, c.second};
  return true;
}

namespace {

// Leaves out the part that carries no information: 2.0 gives "1900-01-01", 2.25 gives "1900-01-01
// 06:00:00" and 0.5 gives "12:00:00". ParseDate accepts all three forms. *ok is false when the
// date has no calendar fields.
std::string FormatDate(DATE date, bool* ok) {
  DateParts p;
  *ok = PartsFromDate(date, &p);
  if (!*ok) return {};
  char buf[32];
  // Day zero, 1899-12-30, stands for a bare time of day, so 0.0 prints as "00:00:00" and not as a
  // date.
  const bool dayZero = date > -1.0 && date < 1.0 && p.year == 1899 && p.month == 12 && p.day == 30;
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  if (dayZero)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  else if (midnight)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  return buf;
}

// Reads exactly the given number of digits, so "7:30" fails where two are required. On failure
// neither s nor *out has changed.
bool ReadInt(std::string_view& s, int digits, int* out) {
  if (s.size() < static_cast<std::size_t>(digits)) return false;
  int v = 0;
  for (int i = 0; i < digits; ++i) {
    if (s[static_cast<std::size_t>(i)] < '0' || s[static_cast<std::size_t>(i)] > '9') return false;
    v = v * 10 + (s[static_cast<std::size_t>(i)] - '0');
  }
  *out = v;
  s.remove_prefix(static_cast<std::size_t>(digits));
  return true;
}

bool ReadChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads hh:mm with optional :ss. Whatever follows the minutes must be seconds; text after the
// seconds stays in s, and ParseDate rejects it.
bool ReadTime(std::string_view& s, DateParts* p) {
  if (!ReadInt(s, 2, &p->hour) || !ReadChar(s, ':') || !ReadInt(s, 2, &p->minute)) return false;
  p->second = 0;
  if (!s.empty() && !(ReadChar(s, ':') && ReadInt(s, 2, &p->second))) return false;
  return true;
}

bool ParseDate(std::string_view text, DATE* out) {
  std::string_view s = Trim(text);
  DateParts p;
  // In a date the third character is a year digit, so a colon there can only mean a time. The date
  // fields then keep their DateParts defaults.
  if (s.size() >= 5 && s[2] == ':') {  // time of day only
    if (!ReadTime(s, &p) || !s.empty()) return false;
    return DateFromParts(p, out);
  }
  if (!ReadInt(s, 4, &p.year) || !ReadChar(s, '-') || !ReadInt(s, 2, &p.month) || !ReadChar(s, '-') ||
      !ReadInt(s, 2, &p.day))
    return false;
  p.hour = p.minute = p.second = 0;
  if (!s.empty()) {
    // The separator may be a blank or a T, as in "2024-03-05T08:15", but a time must follow it.
    if (!ReadChar(s, ' ') && !ReadChar(s, 'T')) return false;
    if (!ReadTime(s, &p) || !s.empty()) return false;
  }
  return DateFromParts(p, out);
}

// ---- numbers ---------------------------------------------------------------------------

// A number on its way between types: an exact integer or a floating value.
struct Num {
  bool isReal = false;
  bool isUnsigned = false;  // integer above INT64_MAX
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double r = 0;
  double AsReal() const { return isReal ? r : isUnsigned ? static_cast<double>(u) : static_cast<double>(i); }
};

// Types that NumOf can read. VT_EMPTY is among them and counts as 0; VT_NULL and VT_ERROR are not.
bool IsNumericVt(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL: return true;
    default: return false;
  }
}

Num NumOf(const Variant& v) {
  Num n;
  switch (v.vt()) {
    case VT_I1: n.i = v.i1(); break;
    case VT_I2: n.i = v.i2(); break;
    case VT_I4:
    case VT_INT: n.i = v.i4(); break;
    case VT_I8: n.i = v.i8(); break;
    case VT_UI1: n.i = v.ui1(); break;
    case VT_UI2: n.i = v.ui2(); break;
    case VT_UI4:
    case VT_UINT: n.i = v.ui4(); break;
    case VT_UI8:
      // Values that fit go into i, so isUnsigned always means "above INT64_MAX" and ToInteger can
      // skip the lower bound for them.
      if (v.ui8() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        n.isUnsigned = true;
        n.u = v.ui8();
      } else {
        n.i = static_cast<std::int64_t>(v.ui8());
      }
      break;
    // True is -1 as a number, so converting it to an unsigned type overflows.
    case VT_BOOL: n.i = v.boolVal() ? -1 : 0; break;
    case VT_R4:
      n.isReal = true;
      n.r = v.r4();
      break;
    case VT_R8:
    case VT_DATE:
      n.isReal = true;
      n.r = v.r8();
      break;
    case VT_CY:
      n.isReal = true;
      n.r = static_cast<double>(v.cy().int64) / 10000.0;
      // Whole amounts become exact integers: a stored 20000 is the integer 2, while 25000 stays
      // the real 2.5.
      if (v.cy().int64 % 10000 == 0) {
        n.isReal = false;
        n.i = v.cy().int64 / 10000;
      }
      break;
    default: break;  // VT_EMPTY: 0
  }
  return n;
}

// Integer of the range [lo, hi]; floating values round half to even.
HRESULT ToInteger(const Num& n, long double lo, long double hi, std::int64_t* si, std::uint64_t* ui) {
  if (n.isUnsigned) {
    if (static_cast<long double>(n.u) > hi) return DISP_E_OVERFLOW;
    *ui = n.u;
    *si = static_cast<std::int64_t>(n.u);
    return S_OK;
  }
  if (!n.isReal) {
    if (static_cast<long double>(n.i) < lo || static_cast<long double>(n.i) > hi) return DISP_E_OVERFLOW;
    *si = n.i;
    *ui = static_cast<std::uint64_t>(n.i);
    return S_OK;
  }
  // NaN compares false with both bounds and would slip through the range test below.
  if (std::isnan(n.r)) return DISP_E_OVERFLOW;
  const long double r = std::nearbyint(static_cast<long double>(n.r));
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  // Converting a negative floating value straight to an unsigned type is undefined, so it goes
  // through the signed one; values from 2^63 up need the unsigned route.
  if (r < 0) {
    *si = static_cast<std::int64_t>(r);
    *ui = static_cast<std::uint64_t>(*si);
  } else {
    *ui = static_cast<std::uint64_t>(r);
    *si = static_cast<std::int64_t>(*ui);
  }
  return S_OK;
}

// Writes *out only on success. Types that are not numeric targets give DISP_E_TYPEMISMATCH, which
// ConvertTo relies on for text sources.
HRESULT NumToVariant(const Num& n, VARTYPE vt, Variant* out) {
  std::int64_t si = 0;
  std::uint64_t ui = 0;
  HRESULT hr = S_OK;
  auto range = [&](long double lo, long double hi) { return hr = ToInteger(n, lo, hi, &si, &ui); };
  switch (vt) {
    case VT_I1:
      if (FAILED(range(-128, 127))) return hr;
      *out = Variant::I1(static_cast<std::int8_t>(si));
      return S_OK;
    case VT_I2:
      if (FAILED(range(-32768, 32767))) return hr;
      *out = Variant::I2(static_cast<std::int16_t>(si));
      return S_OK;
    case VT_I4:
    case VT_INT:
      if (FAILED(range(-2147483648.0L, 2147483647.0L))) return hr;
      *out = vt == VT_I4 ? Variant::I4(static_cast<std::int32_t>(si)) : Variant::Int(static_cast<std::int32_t>(si));
      return S_OK;
    case VT_I8:
      if (FAILED(range(-9223372036854775808.0L, 9223372036854775807.0L))) return hr;
      *out = Variant::I8(si);
      return S_OK;
    case VT_UI1:
      if (FAILED(range(0, 255))) return hr;
      *out = Variant::UI1(static_cast<std::uint8_t>(ui));
      return S_OK;
    case VT_UI2:
      if (FAILED(range(0, 65535))) return hr;
      *out = Variant::UI2(static_cast<std::uint16_t>(ui));
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      if (FAILED(range(0, 4294967295.0L))) return hr;
      *out = vt == VT_UI4 ? Variant::UI4(static_cast<std::uint32_t>(ui)) : Variant::UInt(static_cast<std::uint32_t>(ui));
      return S_OK;
    case VT_UI8:
      if (FAILED(range(0, 18446744073709551615.0L))) return hr;
      *out = Variant::UI8(ui);
      return S_OK;
    case VT_R4: {
      const double r = n.AsReal();
      // Only finite values can overflow; an infinity or NaN is passed on as a float.
      if (std::isfinite(r) && std::fabs(r) > FLT_MAX) return DISP_E_OVERFLOW;
      *out = Variant::R4(static_cast<float>(r));
      return S_OK;
    }
    case VT_R8: *out = Variant::R8(n.AsReal()); return S_OK;
    case VT_DATE: {
      const double r = n.AsReal();
      // Written as a negated test so that NaN, which fails every comparison, is rejected too. The
      // currency case below does the same.
      if (!(r >= kMinDate && r < kMaxDate + 1.0)) return DISP_E_OVERFLOW;
      *out = Variant::Date(r);
      return S_OK;
    }
    case VT_CY: {
      // Currency is a count of ten-thousandths: 2.5 is stored as 25000, and further decimals are
      // rounded away.
      const long double r = std::nearbyint(static_cast<long double>(n.AsReal()) * 10000.0L);
      if (!(r >= -9223372036854775808.0L && r <= 9223372036854775807.0L)) return DISP_E_OVERFLOW;
      *out = Variant::Cy(CY{static_cast<std::int64_t>(r)});
      return S_OK;
    }
    case VT_BOOL:
      *out = Variant::Bool(n.isReal ? n.r != 0.0 : n.isUnsigned ? true : n.i != 0);
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

std::string FormatReal(double r, int digits) {
  if (std::isnan(r)) return "NaN";
  if (std::isinf(r)) return r > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*G", digits, r);
  return buf;
}

// Text of a numeric variant. Dates must be handled before the call, as ConvertTo does, because the
// default branch prints the integer part of Num.
std::string NumToText(const Variant& v, USHORT flags) {
  char buf[40];
  switch (v.vt()) {
    case VT_EMPTY: return {};
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) return v.AsBool() ? "True" : "False";
      return v.AsBool() ? "-1" : "0";
    case VT_R4: return FormatReal(v.r4(), 7);
    case VT_R8: return FormatReal(v.r8(), 15);
    case VT_CY: {
      const std::int64_t c = v.cy().int64;
      // Negated as unsigned, since the most negative int64 has no positive counterpart.
      const std::uint64_t a = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", c < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                    static_cast<unsigned long long>(a % 10000));
      // Always has four decimals at first, so the trimming stops at the point at the latest: 15000
      // goes from "1.5000" to "1.5", and 1000000 from "100.0000" to "100." and then "100".
      std::string s = buf;
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
      return s;
    }
    // Printed directly because values above INT64_MAX do not fit the signed field the default
    // branch uses.
    case VT_UI8: std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.ui8())); return buf;
    default: {
      const Num n = NumOf(v);
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
      return buf;
    }
  }
}

// Decimal text: [sign] digits [. digits] [e [sign] digits], blanks around.
HRESULT TextToNum(std::string_view text, Num* n) {
  std::string_view s = Trim(text);
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  bool real = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    real = true;
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    real = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return DISP_E_TYPEMISMATCH;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  const std::string z(s);
  errno = 0;
  if (!real) {
    // strtoull would wrap a negative number instead of failing, so the signed parser takes these.
    if (z[0] == '-') {
      const long long v = std::strtoll(z.c_str(), nullptr, 10);
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      n->i = v;
    } else {
      const unsigned long long v = std::strtoull(z.c_str(), nullptr, 10);
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      // For example "12345678901234567890" is above INT64_MAX but fits in 64 unsigned bits.
      if (v > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        n->isUnsigned = true;
        n->u = v;
      } else {
        n->i = static_cast<std::int64_t>(v);
      }
    }
    return S_OK;
  }
  n->isReal = true;
  n->r = std::strtod(z.c_str(), nullptr);
  // Catches exponents that are too large, such as "1e400".
  if (std::isinf(n->r)) return DISP_E_OVERFLOW;
  return S_OK;
}

}  // namespace

// ---- conversion ------------------------------------------------------------------------

HRESULT Variant::ConvertTo(VARTYPE vt, Variant* out, USHORT flags) const {
  if (!out) return E_INVALIDARG;
  if (IsByRef()) {
    // The copy also keeps the source alive while out, possibly this same variant, is overwritten.
    const Variant v = Deref();
    return v.ConvertTo(vt, out, flags);
  }
  if ((vt & VT_BYREF) || vt == VT_VARIANT) return DISP_E_BADVARTYPE;
  if (vt == vt_) {
    if (out != this) *out = *this;
    return S_OK;
  }
  if ((vt & VT_ARRAY) || IsArray()) return DISP_E_TYPEMISMATCH;
  // Comes before the VT_NULL test, so null and error values can still be turned into empty ones.
  if (vt == VT_EMPTY) {
    out->Clear();
    return S_OK;
  }
  if (vt_ == VT_NULL || vt == VT_NULL || vt_ == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (vt_ == VT_EMPTY) {  // "nothing": a null interface pointer
      *out = vt == VT_DISPATCH ? Variant(static_cast<IDispatch*>(nullptr)) : Variant(static_cast<IUnknown*>(nullptr));
      return S_OK;
    }
    if (vt_ == VT_UNKNOWN && vt == VT_DISPATCH) {
      IDispatch* d = nullptr;
      // A null VT_UNKNOWN skips the query and becomes a null VT_DISPATCH; an object without
      // IDispatch is a type mismatch.
      if (u_.punk && FAILED(u_.punk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
        return DISP_E_TYPEMISMATCH;
      Variant r(d);
      // QueryInterface returned a reference and r added its own, so the first one is given back.
      if (d) d->Release();
      *out = std::move(r);
      return S_OK;
    }
    if (vt_ == VT_DISPATCH && vt == VT_UNKNOWN) {
      *out = Variant(static_cast<IUnknown*>(u_.pdisp));
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (vt_ == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (vt_ == VT_DISPATCH) {
    if (!u_.pdisp || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
    Variant value;
    // An object converts through its default property. Any failure of that call is reported as a
    // type mismatch, not with the object's own error.
    const HRESULT hr = InvokeGet(u_.pdisp, DISPID_VALUE, &value);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // The added flag limits this to one step: a default property that is again an object fails
    // instead of recursing, perhaps without end.
    return value.ConvertTo(vt, out, static_cast<USHORT>(flags | VARIANT_NOVALUEPROP));
  }

  if (vt == VT_BSTR) {
    if (vt_ == VT_DATE) {
      bool ok = false;
      std::string s = FormatDate(u_.r8, &ok);
      if (!ok) return DISP_E_OVERFLOW;
      *out = Variant(std::move(s));
      return S_OK;
    }
    if (!IsNumericVt(vt_)) return DISP_E_TYPEMISMATCH;
    *out = Variant(NumToText(*this, flags));
    return S_OK;
  }

  if (vt_ == VT_BSTR) {
    const std::string_view text = u_.bstr->view();
    if (vt == VT_DATE) {
      DATE d = 0;
      if (!ParseDate(text, &d)) return DISP_E_TYPEMISMATCH;
      *out = Variant::Date(d);
      return S_OK;
    }
    if (vt == VT_BOOL) {
      const std::string_view t = Trim(text);
      if (zem::os::EqualsIgnoreAsciiCase(t, "true")) {
        *out = Variant::Bool(true);
        return S_OK;
      }
      if (zem::os::EqualsIgnoreAsciiCase(t, "false")) {
        *out = Variant::Bool(false);
        return S_OK;
      }
    }
    // Text for VT_BOOL that is neither word is read as a number, so "0" is false and "2" is true.
    Num n;
    const HRESULT hr = TextToNum(text, &n);
    if (FAILED(hr)) return hr;
    return NumToVariant(n, vt, out);
  }

  if (!IsNumericVt(vt_) || !IsNumericVt(vt)) return DISP_E_TYPEMISMATCH;
  return NumToVariant(NumOf(*this), vt, out);
}

// Converts in place. A by-reference variant ends up holding its own value and no longer points to
// the caller's; on failure it is unchanged.
HRESULT Variant::ChangeType(VARTYPE vt, USHORT flags) { return ConvertTo(vt, this, flags); }

// The fallback is returned for each failed conversion, overflow included, so it cannot be told
// apart from a real value equal to it.
std::int32_t Variant::ToI4(std::int32_t fallback) const {
  Variant r;
  return SUCCEEDED(ConvertTo(VT_I4, &r)) ? r.i4() : fallback;
}

double Variant::ToR8(double fallback) const {
  Variant r;
  return SUCCEEDED(ConvertTo(VT_R8, &r)) ? r.r8() : fallback;
}

std::string Variant::ToString() const {
  Variant r;
  return SUCCEEDED(ConvertTo(VT_BSTR, &r)) ? r.bstr().str() : std::string();
}

// Stores value where target points, converted to the type of that location. There is no error
// result: a null pointer, a failed conversion or an array of another element type leaves the
// location as it was.
void StoreByRef(const Variant& target, Variant&& value) {
  void* p = target.byref();
  if (!p) return;
  const VARTYPE vt = static_cast<VARTYPE>(target.vt() & ~VT_BYREF);
  // A variant location takes any type, so the value is moved in without conversion.
  if (vt == VT_VARIANT) {
    *static_cast<Variant*>(p) = std::move(value);
    return;
  }
  if (vt & VT_ARRAY) {
    if (value.vt() == vt)
      if (auto a = value.DetachArray()) *static_cast<SafeArray*>(p) = std::move(*a);
    return;
  }
  Variant v;
  if (FAILED(value.ConvertTo(vt, &v))) return;
  switch (vt) {
    case VT_I1: *static_cast<std::int8_t*>(p) = v.i1(); break;
    case VT_UI1: *static_cast<std::uint8_t*>(p) = v.ui1(); break;
    case VT_I2: *static_cast<std::int16_t*>(p) = v.i2(); break;
    case VT_UI2: *static_cast<std::uint16_t*>(p) = v.ui2(); break;
    case VT_BOOL: *static_cast<VARIANT_BOOL*>(p) = v.boolVal(); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: *static_cast<std::int32_t*>(p) = v.i4(); break;
    case VT_UI4:
    case VT_UINT: *static_cast<std::uint32_t*>(p) = v.ui4(); break;
    case VT_I8: *static_cast<std::int64_t*>(p) = v.i8(); break;
    case VT_UI8: *static_cast<std::uint64_t*>(p) = v.ui8(); break;
    case VT_R4: *static_cast<float*>(p) = v.r4(); break;
    case VT_R8:
    case VT_DATE: *static_cast<double*>(p) = v.r8(); break;
    case VT_CY: *static_cast<CY*>(p) = v.cy(); break;
    case VT_BSTR: *static_cast<Bstr*>(p) = std::move(v.bstr()); break;
    case VT_DISPATCH: {
      IDispatch* d = v.pdispVal();
      // The location gets its own reference, because v releases the one it holds when it goes out
      // of scope.
      if (d) d->AddRef();
      *static_cast<IDispatch**>(p) = d;
      break;
    }
    case VT_UNKNOWN: {
      IUnknown* u = v.punkVal();
      if (u) u->AddRef();
      *static_cast<IUnknown**>(p) = u;
      break;
    }
    default: break;
  }
}

}  // namespace zem::com

// Runs the full Clear, so v must already be a constructed variant; whatever it owns is released.
void VariantInit(VARIANT* v) noexcept {
  if (v) v->Clear();
}
HRESULT VariantClear(VARIANT* v) noexcept {
  if (!v) return E_INVALIDARG;
  v->Clear();
  return S_OK;
}
// A by-reference source is copied as a reference, not resolved. dest releases its old value, and
// copying a variant to itself does nothing.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  *dest = *src;
  return S_OK;
}
// dest and src may be the same variant; if the conversion fails, dest keeps its value.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  return src->ConvertTo(vt, dest, flags);
}
// The locale is ignored, so dates and numbers read and print the same for every LCID.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}
