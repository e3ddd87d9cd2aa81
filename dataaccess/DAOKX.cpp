// The COM face of the database access object: coclass DAOKX with its three dual
// interfaces over DaoObject, the type library description and the module's exports.
#include "dataaccess/DAOKX.h"

#include "platform/com/Module.h"

namespace zem::dao {
namespace {

using zem::com::Bstr;
using zem::com::Variant;

// A null BSTR becomes a null pointer, so the core can tell a missing name from an empty one.
const char* NameOf(const Bstr& b) { return b.IsNull() ? nullptr : b.c_str(); }

// Dates travel in r8 as well, so the kind alone decides whether the number leaves as VT_R8 or
// VT_DATE. A kind without a case gives a default-constructed Variant.
Variant ToVariant(const DaoVariant& v) {
  switch (v.kind) {
    case DaoVariant::Kind::I4: return Variant::I4(v.i4);
    case DaoVariant::Kind::R8: return Variant::R8(v.r8);
    case DaoVariant::Kind::Date: return Variant::Date(v.r8);
    case DaoVariant::Kind::Text: return Variant(v.text);
    default: return Variant();
  }
}

}  // namespace

// Registers the event interface as a connection point, which is where clients attach their event
// sinks.
CDAOKX::CDAOKX() { AddConnectionPoint(_IDAOKXEvents::kIid); }
CDAOKX::~CDAOKX() = default;

HRESULT CDAOKX::Open(const Bstr& file, const Bstr& user, const Bstr& pass) {
  return core_.Open(file.view(), user.view(), pass.view());
}
HRESULT CDAOKX::OpenReadOnly(const Bstr& file) { return core_.OpenReadOnly(file.view()); }
HRESULT CDAOKX::OpenTable(const Bstr& table, const Bstr& file, const Bstr& user, const Bstr& pass) {
  return core_.OpenTable(table.view(), file.view(), user.view(), pass.view());
}
HRESULT CDAOKX::Close() { return core_.Close(); }
HRESULT CDAOKX::Execute(const Bstr& command) {
  // A null command reaches the core as nullopt, while an empty one stays an empty text, so the two
  // can be answered differently.
  return core_.Execute(command.IsNull() ? std::nullopt : std::optional<std::string_view>(command.view()));
}

// Exact names, case included; any other name answers S_OK with a null pointer.
HRESULT CDAOKX::GetInterface(const Bstr& name, IDispatch** pVal) {
  // The output is cleared before the name is looked at, so the caller never reads an old pointer
  // after S_OK.
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (name.IsNull()) return S_OK;
  // The cast picks one interface first, since each dual interface brings its own IDispatch base
  // and a direct conversion would be ambiguous. The pointer handed out therefore dispatches the
  // members of the interface asked for.
  if (name.str() == "IRSKX") *pVal = static_cast<IRSKX*>(this);
  if (name.str() == "IROWKX") *pVal = static_cast<IROWKX*>(this);
  // The caller receives its own reference and has to release it.
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT CDAOKX::BeginTransaction(std::int32_t level, std::uint32_t* out) { return core_.BeginTransaction(level, out); }
HRESULT CDAOKX::CommitTransaction(std::int32_t retaining, std::uint32_t grfTC) {
  return core_.CommitTransaction(retaining, grfTC);
}
HRESULT CDAOKX::RollbackTransaction(std::int32_t retaining) { return core_.RollbackTransaction(retaining); }
HRESULT CDAOKX::UpgradeDbFile(const Bstr& in, const Bstr& out) { return core_.UpgradeDbFile(in.view(), out.view()); }
HRESULT CDAOKX::get_LogLevel(std::int32_t* v) { return core_.get_LogLevel(v); }
HRESULT CDAOKX::put_LogLevel(std::int32_t v) { return core_.put_LogLevel(v); }
HRESULT CDAOKX::get_UpdateMode(std::int32_t* v) { return core_.get_UpdateMode(v); }
HRESULT CDAOKX::put_UpdateMode(std::int32_t v) { return core_.put_UpdateMode(v); }
HRESULT CDAOKX::get_DatabaseEngine(std::int32_t* v) { return core_.get_DatabaseEngine(v); }
HRESULT CDAOKX::put_DatabaseEngine(std::int32_t v) { return core_.put_DatabaseEngine(v); }

HRESULT CDAOKX::MoveFirst() { return core_.MoveFirst(); }
HRESULT CDAOKX::MoveLast() { return core_.MoveLast(); }
HRESULT CDAOKX::MoveNext() { return core_.MoveNext(); }
HRESULT CDAOKX::MovePrevious() { return core_.MovePrevious(); }
HRESULT CDAOKX::AddNew() { return core_.AddNew(); }
HRESULT CDAOKX::Update() { return core_.Update(); }
HRESULT CDAOKX::CancelUpdate() { return core_.CancelUpdate(); }
HRESULT CDAOKX::Delete() { return core_.Delete(); }
HRESULT CDAOKX::get_RecordCount(std::int32_t* v) { return core_.get_RecordCount(v); }
// The core fills a local string, and the caller's BSTR is replaced only on exactly S_OK; after any
// other result, success codes included, it keeps its old value.
HRESULT CDAOKX::get_FieldList(Bstr* v) {
  if (!v) return E_POINTER;
  std::string s;
  const HRESULT hr = core_.get_FieldList(&s);
  if (hr == S_OK) *v = Bstr(std::move(s));
  return hr;
}

HRESULT CDAOKX::M_GetFieldType(const Bstr& n, std::uint16_t* t) { return core_.M_GetFieldType(NameOf(n), t); }
HRESULT CDAOKX::M_GetValueInteger(const Bstr& n, std::int32_t* v) { return core_.M_GetValueInteger(NameOf(n), v); }
HRESULT CDAOKX::M_GetValueDouble(const Bstr& n, double* v) { return core_.M_GetValueDouble(NameOf(n), v); }
// The core hands back a view, which may refer to characters in buf. Both have to stay alive until
// the Bstr is made, so buf must not move into a narrower scope.
HRESULT CDAOKX::M_GetValueString(const Bstr& n, Bstr* v) {
  if (!v) return E_POINTER;
  RowCache::NumberBuffer buf;
  std::string_view text;
  const HRESULT hr = core_.M_GetValueText(NameOf(n), &text, buf);
  if (hr == S_OK) *v = Bstr(text);
  return hr;
}
HRESULT CDAOKX::M_GetValueDateTime(const Bstr& n, TDazDateTime* v) { return core_.M_GetValueDateTime(NameOf(n), v); }
HRESULT CDAOKX::M_SetValueInteger(const Bstr& n, std::int32_t v) { return core_.M_SetValueInteger(NameOf(n), v); }
HRESULT CDAOKX::M_SetValueDouble(const Bstr& n, double v) { return core_.M_SetValueDouble(NameOf(n), v); }
HRESULT CDAOKX::M_SetValueString(const Bstr& n, const Bstr& v) {
  // A null BSTR is passed on as a null pointer and an empty one as a pointer to an empty string,
  // so the core can tell them apart.
  return core_.M_SetValueString(NameOf(n), v.IsNull() ? nullptr : &v.str());
}
HRESULT CDAOKX::M_SetValueDateTime(const Bstr& n, const TDazDateTime* v) {
  return core_.M_SetValueDateTime(NameOf(n), v);
}
// The property forms of integer, double and string share their core calls with the M_ methods, so
// a change to one of those core calls shows in both.
HRESULT CDAOKX::get_ValueInteger(const Bstr& n, std::int32_t* v) { return core_.M_GetValueInteger(NameOf(n), v); }
HRESULT CDAOKX::put_ValueInteger(const Bstr& n, std::int32_t v) { return M_SetValueInteger(n, v); }
HRESULT CDAOKX::get_ValueDouble(const Bstr& n, double* v) { return core_.M_GetValueDouble(NameOf(n), v); }
HRESULT CDAOKX::put_ValueDouble(const Bstr& n, double v) { return M_SetValueDouble(n, v); }
HRESULT CDAOKX::get_ValueString(const Bstr& n, Bstr* v) { return M_GetValueString(n, v); }
HRESULT CDAOKX::put_ValueString(const Bstr& n, const Bstr& v) { return M_SetValueString(n, v); }

// The core answers with a DaoVariant, which keeps it free of COM types; ToVariant translates it
// here.
HRESULT CDAOKX::get_ValueDateTime(const Bstr& n, Variant* v) {
  if (!v) return E_POINTER;
  DaoVariant dv;
  const HRESULT hr = core_.get_ValueDateTime(NameOf(n), &dv);
  if (hr == S_OK) *v = ToVariant(dv);  // otherwise the caller's VARIANT stays as it was
  return hr;
}
HRESULT CDAOKX::put_ValueDateTime(const Bstr& n, const Variant& v) {
  // A caller may pass a VARIANT that only refers to another one; Deref gets at the value itself,
  // so the type tests below see the real type.
  const Variant d = v.Deref();
  DaoVariant dv;
  // Only VT_EMPTY counts as empty here. VT_NULL takes the last branch, whereas put_Value treats
  // both as empty.
  if (d.vt() == VT_EMPTY) {
    dv.kind = DaoVariant::Kind::Empty;
  } else if (d.vt() == VT_DATE) {
    dv.kind = DaoVariant::Kind::Date;
    dv.r8 = d.date();
  } else {
    // The kind is set but no text is copied, because the kind is enough for the core to refuse it.
    // A date written as a string, VT_BSTR, ends here too.
    dv.kind = DaoVariant::Kind::Text;  // any other type fails
  }
  return core_.put_ValueDateTime(NameOf(n), dv);
}
HRESULT CDAOKX::get_ValueBigInteger(const Bstr& n, std::int64_t* v) { return core_.get_ValueBigInteger(NameOf(n), v); }
HRESULT CDAOKX::put_ValueBigInteger(const Bstr& n, std::int64_t v) { return core_.put_ValueBigInteger(NameOf(n), v); }
HRESULT CDAOKX::get_ValueTinyInteger(const Bstr& n, std::uint8_t* v) { return core_.get_ValueTinyInteger(NameOf(n), v); }
HRESULT CDAOKX::put_ValueTinyInteger(const Bstr& n, std::uint8_t v) { return core_.put_ValueTinyInteger(NameOf(n), v); }

// Reads an integer like get_ValueInteger but through a VARIANT, so the core chooses the kind of
// the answer and not only its value.
HRESULT CDAOKX::get_ValueIntegerVB(const Bstr& n, Variant* v) {
  if (!v) return E_POINTER;
  DaoVariant dv;
  const HRESULT hr = core_.get_ValueIntegerVB(NameOf(n), &dv);
  if (hr == S_OK) *v = ToVariant(dv);
  return hr;
}
HRESULT CDAOKX::put_ValueIntegerVB(const Bstr&, const Variant&) { return E_NOTIMPL; }
HRESULT CDAOKX::get_ValueDoubleVB(const Bstr& n, Variant* v) {
  if (!v) return E_POINTER;
  DaoVariant dv;
  const HRESULT hr = core_.get_ValueDoubleVB(NameOf(n), &dv);
  if (hr == S_OK) *v = ToVariant(dv);
  return hr;
}
HRESULT CDAOKX::put_ValueDoubleVB(const Bstr&, const Variant&) { return E_NOTIMPL; }

// The kind the core reports decides the type of the VARIANT, so callers have to look at its type
// before using it.
HRESULT CDAOKX::get_Value(const Bstr& n, Variant* v) {
  if (!v) return E_POINTER;
  DaoVariant dv;
  const HRESULT hr = core_.get_Value(NameOf(n), &dv);
  if (hr == S_OK) *v = ToVariant(dv);
  return hr;
}

// The type to convert to is not known here. The core gets a converter along with the name and
// calls it with the kind it wants, so the COM conversion rules stay on this side.
HRESULT CDAOKX::put_Value(const Bstr& n, const Variant& v) {
  const Variant d = v.Deref();
  const bool empty = d.vt() == VT_EMPTY || d.vt() == VT_NULL;
  // The lambda holds d by reference and is valid only during this call; the core must not keep it
  // for later.
  return core_.put_Value(NameOf(n), empty, [&d](DaoVariant::Kind wanted, DaoVariant* out) {
    // Date, I4 and R8 map to their own types and any other kind asks for text.
    const VARTYPE vt = wanted == DaoVariant::Kind::Date ? VT_DATE
                       : wanted == DaoVariant::Kind::I4 ? VT_I4
                       : wanted == DaoVariant::Kind::R8 ? VT_R8
                                                        : VT_BSTR;
    Variant c;
    const HRESULT hr = d.ConvertTo(vt, &c);
    // A failed conversion returns its own error code before out is touched.
    if (FAILED(hr)) return hr;
    // If the core wants I4 and the caller passed the text "12", c holds the integer 12, and out
    // leaves with kind I4 and i4 = 12. Just the member that belongs to the kind is filled.
    out->kind = wanted;
    if (vt == VT_DATE) out->r8 = c.date();
    if (vt == VT_I4) out->i4 = c.i4();
    if (vt == VT_R8) out->r8 = c.r8();
    if (vt == VT_BSTR) out->text = c.bstr().str();
    return S_OK;
  });
}

// Takes the same route as get_FieldList: a local string first, then the caller's BSTR on S_OK
// only.
HRESULT CDAOKX::get_ValuePasswd(const Bstr& n, Bstr* v) {
  if (!v) return E_POINTER;
  std::string s;
  const HRESULT hr = core_.get_ValuePasswd(NameOf(n), &s);
  if (hr == S_OK) *v = Bstr(std::move(s));
  return hr;
}
HRESULT CDAOKX::put_ValuePasswd(const Bstr& n, const Bstr& v) {
  // As in M_SetValueString, null and empty stay distinct.
  return core_.put_ValuePasswd(NameOf(n), v.IsNull() ? nullptr : &v.str());
}

// Describes the library for registration and object creation. The events interface is listed among
// the interfaces, but in the coclass only as a source, since clients implement it and the object
// calls it. The "Free" threading model lets COM call an object from several threads at once.
const zem::com::TypeLibInfo& DataAccessTypeLibrary() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls get the same object.
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_DATAACCESSLib,
      .name = "DATAACCESSLib",
      .helpString = "DataAccess 1.0 Type Library",
      .interfaces = {&IDAOKX::Describe(), &IRSKX::Describe(), &IROWKX::Describe(), &_IDAOKXEvents::Describe()},
      .coclasses = {{.clsid = CLSID_DAOKX,
                     .name = "DAOKX",
                     .description = "DAOKX Class",
                     .progId = kProgIdDAOKX,
                     .versionIndependentProgId = kProgIdDAOKXIndependent,
                     .threadingModel = "Free",
                     .interfaces = {&IDAOKX::Describe(), &IRSKX::Describe(), &IROWKX::Describe()},
                     .sources = {&_IDAOKXEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CDAOKX>::Instance}}};
  return lib;
}

}  // namespace zem::dao

// Stands outside the namespace, so the function is given by its full name. It is the link between
// the module's exports and the description above; a coclass missing there is unknown to them.
ZEM_COM_MODULE(zem::dao::DataAccessTypeLibrary)
