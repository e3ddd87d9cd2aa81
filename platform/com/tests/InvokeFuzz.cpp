// Fuzz target: Invoke with arbitrary DISPPARAMS (DISPIDs, flags, counts, named arguments,
// argument types and values, by-reference slots) against a described object, and text
// conversions to every scalar type. Whatever arrives must give an HRESULT, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Describer.h"

using zem::com::Bstr;
using zem::com::Variant;

namespace {

// The signatures mix plain values, out parameters, an indexed property, a returned interface and
// pointer arguments, so Invoke has to coerce and hand back each of these kinds.
struct IFuzz : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5E2A7B10-0C4D-4E8F-9A1B-2C3D4E5F6071}");
  virtual HRESULT Plain(int32_t a, double b, const Bstr& c) = 0;
  virtual HRESULT Outs(const Variant& in, Bstr* text, int32_t* n, Variant* any) = 0;
  virtual HRESULT get_Item(const Bstr& key, int16_t index, Variant* value) = 0;
  virtual HRESULT put_Item(const Bstr& key, int16_t index, const Variant& value) = 0;
  virtual HRESULT Child(IFuzz** out) = 0;
  virtual HRESULT Take(IDispatch* d, const GUID* g, bool flag) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Registration runs once, on the first call. The getter and putter share DISPID 3, so the Invoke
// flags decide between them. The described ids are 1 to 5, while the fuzz target draws -1 to 6 and
// so also asks for ids that are not described.
inline const zem::com::InterfaceInfo& IFuzz::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IFuzz>("IFuzz")
                                                   .Method<&IFuzz::Plain>(1, "Plain")
                                                   .MethodRetval<&IFuzz::Outs>(2, "Outs")
                                                   .Get<&IFuzz::get_Item>(3, "Item")
                                                   .Put<&IFuzz::put_Item>(3, "Item")
                                                   .MethodRetval<&IFuzz::Child>(4, "Child")
                                                   .Method<&IFuzz::Take>(5, "Take")
                                                   .Done();
  return info;
}

class CFuzz : public zem::com::Object<CFuzz, IFuzz> {
 public:
  HRESULT Plain(int32_t, double, const Bstr& c) override { return c.IsNull() ? S_FALSE : S_OK; }
  HRESULT Outs(const Variant& in, Bstr* text, int32_t* n, Variant* any) override {
    *text = Bstr(in.ToString());
    *n = in.ToI4(-1);
    *any = in;
    return S_OK;
  }
  HRESULT get_Item(const Bstr& key, int16_t index, Variant* value) override {
    *value = Variant(key.str() + std::to_string(index));
    return S_OK;
  }
  HRESULT put_Item(const Bstr&, int16_t, const Variant& value) override {
    // The object lives across inputs, so this value stays held after the call that put it, until
    // the next put.
    last_ = value;
    return S_OK;
  }
  HRESULT Child(IFuzz** out) override {
    *out = this;
    // The caller receives a reference of its own and releases it; without this the release would
    // use up the one that keeps the static object alive.
    AddRef();
    return S_OK;
  }
  HRESULT Take(IDispatch* d, const GUID*, bool) override { return d ? S_OK : S_FALSE; }

 private:
  Variant last_;
};

// Hands out the input front to back. Past the end it yields zeros, so a short input still drives a
// complete run.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // The top byte is widened before its shift because 0x80 or more shifted by 24 does not fit in an
  // int.
  std::uint32_t U32() { return Byte() | (Byte() << 8) | (Byte() << 16) | (static_cast<std::uint32_t>(Byte()) << 24); }
  std::string Text() {
    std::string s;
    // The length is 0 to 23 and is cut short by the end of the input: a length byte of 30 asks for
    // 6 characters, but with 2 bytes left gives 2.
    for (std::uint8_t len = Byte() % 24; len > 0 && n > 0; --len) s.push_back(static_cast<char>(Byte()));
    return s;
  }
};

// By-reference slots an argument may point at; they outlive the call.
struct Slots {
  std::int8_t i1 = 0;
  std::int16_t i2 = 0;
  std::int32_t i4 = 0;
  std::int64_t i8 = 0;
  float r4 = 0;
  double r8 = 0;
  VARIANT_BOOL b = 0;
  CY cy;
  Bstr bstr;
  Variant var;
  IDispatch* disp = nullptr;
  IUnknown* unk = nullptr;
  zem::com::SafeArray array = zem::com::SafeArray::Vector(VT_UI1, 0);
  // Signed and unsigned types of one width share a slot, so two by-reference arguments may alias.
  // VT_EMPTY and VT_NULL have no slot and give null.
  void* For(VARTYPE vt) {
    if (vt & VT_ARRAY) return &array;
    switch (vt) {
      case VT_I1:
      case VT_UI1: return &i1;
      case VT_I2:
      case VT_UI2: return &i2;
      case VT_BOOL: return &b;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR: return &i4;
      case VT_I8:
      case VT_UI8: return &i8;
      case VT_R4: return &r4;
      case VT_R8:
      case VT_DATE: return &r8;
      case VT_CY: return &cy;
      case VT_BSTR: return &bstr;
      case VT_VARIANT: return &var;
      case VT_DISPATCH: return &disp;
      case VT_UNKNOWN: return &unk;
      default: return nullptr;
    }
  }
  // An interface pointer written through a slot carries a reference that belongs to the caller, so
  // it is dropped here.
  ~Slots() {
    if (disp) disp->Release();
    if (unk) unk->Release();
  }
};

// The selector byte indexes this table modulo its 21 entries; reordering or extending it changes
// what saved inputs mean.
const VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,   VT_R8,  VT_CY,   VT_DATE, VT_BSTR,
                          VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8,
                          VT_UI8, VT_INT, VT_UINT};

// One byte picks type and form. 0x08 gives a VT_BSTR with text, 0x47 (71 % 21 = 8) the same type
// with a default Bstr, and 0x88 (136 % 21 = 10) a VT_ERROR by reference to the i4 slot.
Variant MakeArg(Reader& r, Slots& slots, IDispatch* self) {
  const std::uint8_t sel = r.Byte();
  const VARTYPE vt = kTypes[sel % (sizeof kTypes / sizeof kTypes[0])];
  if (sel & 0x80) {  // by reference
    const VARTYPE target = (sel & 0x40) ? VT_VARIANT : vt;
    if (void* p = slots.For(target)) return Variant::ByRef(target, p);
    return Variant();
  }
  switch (vt) {
    case VT_NULL: return Variant::Null();
    case VT_BSTR: return (sel & 0x40) ? Variant(Bstr()) : Variant(r.Text());
    case VT_DISPATCH: return Variant((sel & 0x40) ? self : static_cast<IDispatch*>(nullptr));
    case VT_UNKNOWN: return Variant(static_cast<IUnknown*>(self));
    case VT_EMPTY: return Variant();
    default: {
      Variant text(r.Text());
      Variant out;
      // Scalars get their value by converting text; when that fails, four more bytes make a VT_I4
      // instead, whatever type was picked.
      if (SUCCEEDED(text.ConvertTo(vt, &out))) return out;
      return Variant::I4(static_cast<std::int32_t>(r.U32()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  // One object serves all inputs. A new object starts at count 0, so this AddRef is the hold that
  // keeps it for the whole process.
  static CFuzz* object = [] {
    auto* o = new CFuzz;
    o->AddRef();
    return o;
  }();
  IDispatch* d = object->DefaultDispatch();

  // Text conversions.
  {
    const Variant text(r.Text());
    for (VARTYPE vt : kTypes) {
      Variant out;
      if (SUCCEEDED(text.ConvertTo(vt, &out)) && vt != VT_EMPTY && vt != VT_NULL && vt != VT_DISPATCH &&
          vt != VT_UNKNOWN && vt != VT_ERROR) {
        Variant back;
        // The result is ignored: the trip back to text only has to return.
        out.ConvertTo(VT_BSTR, &back);
      }
    }
    (void)zem::com::ParseGuid(text.bstr().view());
  }

  // Invoke.
  const DISPID dispid = static_cast<DISPID>(r.Byte() % 8) - 1;
  // The low four bits cover method, get, put and putref, including none and mixtures: 0x13 becomes
  // 3, method and get together.
  const WORD flags = static_cast<WORD>(r.Byte() & 0x0F);
  const UINT count = r.Byte() % 6;
  // Named arguments are part of the total, so they stay within 0 to count: with count 3, a byte of
  // 7 gives 3.
  const UINT named = count ? r.Byte() % (count + 1) : 0;
  // Declared before args, so it is destroyed after the variants that point into it.
  Slots slots;
  std::vector<Variant> args;
  for (UINT i = 0; i < count; ++i) args.push_back(MakeArg(r, slots, d));
  std::vector<DISPID> names;
  // Names run from -3, which is DISPID_PROPERTYPUT, to 4, and may repeat or match no parameter.
  for (UINT i = 0; i < named; ++i) names.push_back(static_cast<DISPID>(static_cast<std::int8_t>(r.Byte() % 8) - 3));
  DISPPARAMS dp;
  dp.rgvarg = args.empty() ? nullptr : args.data();
  dp.cArgs = count;
  dp.rgdispidNamedArgs = names.empty() ? nullptr : names.data();
  dp.cNamedArgs = named;
  Variant result;
  // A value no argument index can take here, so an index written by Invoke can be told from none.
  UINT argErr = 0xFFFFFFFFu;
  EXCEPINFO excep;
  const HRESULT hr = d->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, (r.Byte() & 1) ? &result : nullptr,
                               &excep, &argErr);
  // With count 2, indexes 0 and 1 pass and 2 traps; with count 0, index 0 already does.
  if (argErr != 0xFFFFFFFFu && argErr >= count) __builtin_trap();  // names an argument that is not there
  if (SUCCEEDED(hr) && result.vt() == VT_DISPATCH) result.Clear();
  return 0;
}
