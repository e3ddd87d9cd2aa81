// Type library DATAACCESSLib: the database access object DAOKX and its dual interfaces
// IDAOKX (connection, statements, transactions, settings), IRSKX (cursor over the rows
// of the last statement) and IROWKX (typed access to the current row by column name).
//
// Every module and client shares this one definition (its home is common/interfaces).
// Results and value conventions: S_OK; DB_S_ENDOFROWSET past either end of the rows;
// DB_S_NORESULT when the last statement loaded no rows; E_FAIL for a failed statement or
// a column the result does not have. A NULL column reads 0, "", NaN or VT_EMPTY by
// getter; a NaN double and a TDazDateTime of 9999/9999 write NULL.
//
// Statement texts are SQL: put outside text into them only through common/sql/SqlQuote.h.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

inline constexpr GUID LIBID_DATAACCESSLib = zem::com::MakeGuid("{5617A757-D06F-476A-B749-FB5A5D3F5562}");
inline constexpr CLSID CLSID_DAOKX = zem::com::MakeGuid("{2BD7152D-A2C0-4510-9AC2-25BA2028966B}");
inline constexpr const char* kProgIdDAOKX = "DataAccess.DAOKX.1";
inline constexpr const char* kProgIdDAOKXIndependent = "DataAccess.DAOKX";

// The date-time record of the type library. On writing, m_year = 9999 together with
// m_mon = 9999 means "no value" (NULL).
struct TDazDateTime {
  std::int32_t m_year = 0;
  std::int32_t m_mon = 0;
  std::int32_t m_mday = 0;
  std::int32_t m_hour = 0;
  std::int32_t m_min = 0;
  std::int32_t m_sec = 0;
};

// Through Invoke a TDazDateTime travels as a VARIANT holding a one-dimensional array of
// six VT_I4 in field order; an [in] VT_EMPTY or VT_NULL is the null pointer.
namespace zem::com {
namespace detail {
inline HRESULT DazFromVariant(const Variant& v, TDazDateTime* out) {
  const SafeArray* a = v.parray();
  if (!v.IsArray() || !a || a->Dims() != 1 || a->TotalElements() != 6) return DISP_E_TYPEMISMATCH;
  std::int32_t f[6];
  for (std::size_t i = 0; i < 6; ++i) {
    Variant e;
    if (FAILED(a->At(i).ConvertTo(VT_I4, &e))) return DISP_E_TYPEMISMATCH;
    f[i] = e.i4();
  }
  *out = TDazDateTime{f[0], f[1], f[2], f[3], f[4], f[5]};
  return S_OK;
}
inline Variant DazToVariant(const TDazDateTime& t) {
  SafeArray a = SafeArray::Vector(VT_I4, 6);
  const std::int32_t f[6] = {t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min, t.m_sec};
  for (LONG i = 0; i < 6; ++i) a.PutElement({i}, Variant::I4(f[i]));
  return Variant(std::move(a));
}
}  // namespace detail

template <>
struct ArgTraits<const TDazDateTime*> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  struct Storage {
    TDazDateTime t;
    bool null = true;
  };
  static HRESULT Load(Variant& v, Storage& s) {
    const Variant d = v.Deref();
    if (d.vt() == VT_EMPTY || d.vt() == VT_NULL) return S_OK;
    s.null = false;
    return detail::DazFromVariant(d, &s.t);
  }
  static const TDazDateTime* Pass(Storage& s) { return s.null ? nullptr : &s.t; }
  static void Store(Storage&, Variant*) {}
  // Typed calls made through Invoke (ForwardCall, proxies).
  static Variant ToVariant(const TDazDateTime* p) { return p ? detail::DazToVariant(*p) : Variant(); }
};
template <>
struct ArgTraits<TDazDateTime*> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = TDazDateTime;
  static HRESULT Load(Variant&, Storage& s) {
    s = TDazDateTime{};
    return S_OK;
  }
  static TDazDateTime* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = detail::DazToVariant(s); }
  static HRESULT FromVariant(const Variant& v, TDazDateTime* p) {
    TDazDateTime t;
    const HRESULT hr = detail::DazFromVariant(v.Deref(), &t);
    if (SUCCEEDED(hr) && p) *p = t;
    return hr;
  }
};
}  // namespace zem::com

struct IDAOKX : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{CD735D68-4108-4BBB-9CD5-424A526BF0A0}");
  using Bstr = zem::com::Bstr;
  virtual HRESULT Open(const Bstr& bsFileName, const Bstr& bsUser, const Bstr& bsPass) = 0;
  virtual HRESULT OpenTable(const Bstr& bsTableName, const Bstr& bsFileName, const Bstr& bsUser,
                            const Bstr& bsPass) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Execute(const Bstr& bsCommand) = 0;
  virtual HRESULT GetInterface(const Bstr& bsInterface, IDispatch** pVal) = 0;
  virtual HRESULT BeginTransaction(std::int32_t lIsolationLevel, std::uint32_t* pulTransactionLevel) = 0;
  virtual HRESULT CommitTransaction(std::int32_t bRetaining, std::uint32_t grfTC) = 0;
  virtual HRESULT RollbackTransaction(std::int32_t bRetaining) = 0;
  virtual HRESULT UpgradeDbFile(const Bstr& bsInputFile, const Bstr& bsOutputFile) = 0;
  virtual HRESULT get_LogLevel(std::int32_t* pVal) = 0;
  virtual HRESULT put_LogLevel(std::int32_t newVal) = 0;
  virtual HRESULT get_UpdateMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_UpdateMode(std::int32_t newVal) = 0;
  virtual HRESULT get_DatabaseEngine(std::int32_t* pVal) = 0;
  virtual HRESULT put_DatabaseEngine(std::int32_t newVal) = 0;
  // DISPID 13: opens the database file for reading only (SQLite's read-only flags and
  // query_only). Each Execute then runs exactly one statement that SQLite reports as
  // read-only; ATTACH and reading the column isp_passwd are refused.
  virtual HRESULT OpenReadOnly(const Bstr& bsFileName) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

struct IRSKX : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{08F17648-CBC9-4A2F-A76B-69DC4DDD8C32}");
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveLast() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT AddNew() = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT CancelUpdate() = 0;
  virtual HRESULT Delete() = 0;
  virtual HRESULT get_RecordCount(std::int32_t* pVal) = 0;
  virtual HRESULT get_FieldList(zem::com::Bstr* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

struct IROWKX : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{2CEB6031-D578-4F8A-9E8B-6154C95EFE3B}");
  using Bstr = zem::com::Bstr;
  using Variant = zem::com::Variant;
  virtual HRESULT M_GetFieldType(const Bstr& bsFieldName, std::uint16_t* pFieldType) = 0;
  virtual HRESULT M_GetValueInteger(const Bstr& bsFieldName, std::int32_t* piResult) = 0;
  virtual HRESULT M_GetValueDouble(const Bstr& bsFieldName, double* pdResult) = 0;
  virtual HRESULT M_GetValueString(const Bstr& bsFieldName, Bstr* pbsResult) = 0;
  virtual HRESULT M_GetValueDateTime(const Bstr& bsFieldName, TDazDateTime* pDateTime) = 0;
  virtual HRESULT M_SetValueInteger(const Bstr& bsFieldName, std::int32_t iValue) = 0;
  virtual HRESULT M_SetValueDouble(const Bstr& bsFieldName, double dValue) = 0;
  virtual HRESULT M_SetValueString(const Bstr& bsFieldName, const Bstr& pbsValue) = 0;
  virtual HRESULT M_SetValueDateTime(const Bstr& bsFieldName, const TDazDateTime* pDateTime) = 0;
  virtual HRESULT get_ValueInteger(const Bstr& bsFieldName, std::int32_t* pVal) = 0;
  virtual HRESULT put_ValueInteger(const Bstr& bsFieldName, std::int32_t newVal) = 0;
  virtual HRESULT get_ValueDouble(const Bstr& bsFieldName, double* pVal) = 0;
  virtual HRESULT put_ValueDouble(const Bstr& bsFieldName, double newVal) = 0;
  virtual HRESULT get_ValueString(const Bstr& bsFieldName, Bstr* pVal) = 0;
  virtual HRESULT put_ValueString(const Bstr& bsFieldName, const Bstr& newVal) = 0;
  virtual HRESULT get_ValueDateTime(const Bstr& bsFieldName, Variant* pVal) = 0;
  virtual HRESULT put_ValueDateTime(const Bstr& bsFieldName, const Variant& newVal) = 0;
  virtual HRESULT get_ValueBigInteger(const Bstr& bsFieldName, std::int64_t* pVal) = 0;
  virtual HRESULT put_ValueBigInteger(const Bstr& bsFieldName, std::int64_t newVal) = 0;
  virtual HRESULT get_ValueTinyInteger(const Bstr& bsFieldName, std::uint8_t* pVal) = 0;
  virtual HRESULT put_ValueTinyInteger(const Bstr& bsFieldName, std::uint8_t newVal) = 0;
  virtual HRESULT get_ValueIntegerVB(const Bstr& bsFieldName, Variant* pVal) = 0;
  virtual HRESULT put_ValueIntegerVB(const Bstr& bsFieldName, const Variant& newVal) = 0;
  virtual HRESULT get_ValueDoubleVB(const Bstr& bsFieldName, Variant* pVal) = 0;
  virtual HRESULT put_ValueDoubleVB(const Bstr& bsFieldName, const Variant& newVal) = 0;
  virtual HRESULT get_Value(const Bstr& bsFieldName, Variant* pVal) = 0;
  virtual HRESULT put_Value(const Bstr& bsFieldName, const Variant& newVal) = 0;
  virtual HRESULT get_ValuePasswd(const Bstr& bsFieldName, Bstr* pVal) = 0;
  virtual HRESULT put_ValuePasswd(const Bstr& bsFieldName, const Bstr& newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The source interface: it has no members and nothing is ever fired.
struct _IDAOKXEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{F00D6CEA-C05B-4964-B368-076EED651236}");
  static const zem::com::InterfaceInfo& Describe();
};
