// The core interfaces: IUnknown, IDispatch, type information, class factories and
// connection points. These are our own C++ abstract classes with the platform's names,
// IIDs and calling conventions (HRESULT results, AddRef'd [out] interface pointers,
// Invoke arguments last-first in DISPPARAMS), not a binary-compatible copy.
//
// Every interface carries its IID as `static constexpr IID kIid`, which is what
// zem::com::IidOf<T>() and ComPtr<T> use.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace zem::com {
template <class T>
constexpr const IID& IidOf() {
  return T::kIid;
}
struct InterfaceInfo;
struct CoClassInfo;
struct TypeLibInfo;
}  // namespace zem::com

struct IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
  // AddRef and Release return the count after the change (Release: what remains).
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(Q::kIid, reinterpret_cast<void**>(pp));
  }

 protected:
  virtual ~IUnknown() = default;
};

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Arguments of Invoke: rgvarg holds cArgs values, the LAST argument first; the first
// cNamedArgs of them are named by rgdispidNamedArgs (a parameter's position, or
// DISPID_PROPERTYPUT for the value of a property put).
struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  UINT cArgs = 0;
  UINT cNamedArgs = 0;
};

struct EXCEPINFO {
  WORD wCode = 0;
  zem::com::Bstr bstrSource;
  zem::com::Bstr bstrDescription;
  SCODE scode = S_OK;
};

struct ITypeInfo;
struct ITypeLib;

struct IDispatch : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // Names are UTF-8 and compare without regard to ASCII case. rgszNames[0] is a member,
  // the others its parameters (whose DISPIDs are their 0-based positions).
  virtual HRESULT GetIDsOfNames(REFIID riid, const char* const* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

// ---- Type information ------------------------------------------------------------------

enum TYPEKIND : int {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

struct TYPEATTR {
  GUID guid;
  LCID lcid = 0;
  TYPEKIND typekind = TKIND_INTERFACE;
  WORD cFuncs = 0;      // members
  WORD cImplTypes = 0;  // interfaces of a coclass
  WORD wMajorVerNum = 0;
  WORD wMinorVerNum = 0;
  WORD wTypeFlags = 0;
};

enum SYSKIND : int { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

struct TLIBATTR {
  GUID guid;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN64;
  WORD wMajorVerNum = 0;
  WORD wMinorVerNum = 0;
  WORD wLibFlags = 0;
};

struct ITypeInfo : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{00020401-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  // MEMBERID_NIL documents the type itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID memid, zem::com::Bstr* name, zem::com::Bstr* doc, DWORD* helpContext,
                                   zem::com::Bstr* helpFile) = 0;
  virtual HRESULT GetIDsOfNames(const char* const* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  // The description behind this type: an interface (nullptr for a coclass) or a coclass
  // (nullptr for an interface). Not on the platform; it is what proxies are built from.
  virtual const zem::com::InterfaceInfo* GetInterfaceInfo() = 0;
  virtual const zem::com::CoClassInfo* GetCoClassInfo() = 0;
};

struct ITypeLib : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{00020402-0000-0000-C000-000000000046}");
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(int index, zem::com::Bstr* name, zem::com::Bstr* doc, DWORD* helpContext,
                                   zem::com::Bstr* helpFile) = 0;
  // Finds up to *pcFound types named szName (ASCII case ignored); on return *pcFound is
  // the number found (0: S_OK and nothing found, as on the platform). The names of the
  // standard interfaces "IUnknown" and "IDispatch", which every library uses, are found
  // after the library's own types.
  virtual HRESULT FindName(const char* szName, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                           USHORT* pcFound) = 0;
  // The description behind the library (not on the platform).
  virtual const zem::com::TypeLibInfo* GetTypeLibInfo() = 0;
};

// ---- Class objects ---------------------------------------------------------------------

struct IClassFactory : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{00000001-0000-0000-C000-000000000046}");
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(bool fLock) = 0;
};

// ---- Connection points -----------------------------------------------------------------

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk = nullptr;  // an owned reference when handed out by an enumerator
  DWORD dwCookie = 0;
};

struct IEnumConnections : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
  // S_OK when celt items were returned, S_FALSE when fewer.
  virtual HRESULT Next(ULONG celt, CONNECTDATA* rgcd, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT Next(ULONG celt, IConnectionPoint** ppCP, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IDispatch = IDispatch::kIid;
inline constexpr IID IID_ITypeInfo = ITypeInfo::kIid;
inline constexpr IID IID_ITypeLib = ITypeLib::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;
