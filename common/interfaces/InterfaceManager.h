// IInterfaceManager: the host's door to its running modules, and the identifiers of
// the host's type library ZEMLib. Clients in other processes reach it by ProgID
// "Zem.InterfaceManager"; modules inside the host get the same object.
#pragma once

#include <cstdint>

#include "platform/com/Com.h"

inline constexpr CLSID CLSID_InterfaceManager = zem::com::MakeGuid("{C1E308E4-D984-4477-B0C3-08D49553061E}");
inline constexpr GUID LIBID_ZEMLib = zem::com::MakeGuid("{37E890C5-8662-4CEC-8F5F-9F00BEB45A63}");
inline constexpr GUID APPID_zem = zem::com::MakeGuid("{10BB7DE2-E106-4A77-88A8-022F8E4CB451}");

struct IInterfaceManager : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{7D163E80-B63F-4C74-8474-6667CE8E0DCC}");
  // DISPID 1: the running module whose listed interface has this IID.
  virtual HRESULT GetInterface(const GUID* riid, IDispatch** ppInterface) = 0;
  // DISPID 2: the running module by ProgID (ASCII case ignored).
  virtual HRESULT GetInterfaceVB(const zem::com::Bstr& bstrInterfaceName, IDispatch** ppInterface) = 0;
  // DISPID 3: the ProgIDs of the run list, VT_ARRAY | VT_VARIANT of VT_BSTR.
  virtual HRESULT get_InterfaceList(zem::com::Variant* pVal) = 0;
  // DISPID 4: the host state 0 ... 9.
  virtual HRESULT get_SystemState(std::int32_t* pVal) = 0;
  // DISPID 6: asks for a reload of every module (acts only while running).
  virtual HRESULT Reload() = 0;
  // DISPID 7: the LOG storage state 0 ... 5.
  virtual HRESULT get_LTNVState(std::int32_t* pVal) = 0;
  // DISPID 8: 1 when the I/O board runs at another speed than 115200 Bd, else 0.
  virtual HRESULT get_SystemClass(std::int32_t* pVal) = 0;

  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr IID IID_IInterfaceManager = IInterfaceManager::kIid;
