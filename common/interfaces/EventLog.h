// The log server's type library LOGKEEPERLib: coclass EventLog with IEventLog.
// Served by the logkeeper program as a local server; the supervisor reads
// CurrentMessages to let the queue drain before power-off.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"

inline constexpr GUID LIBID_LOGKEEPERLib = zem::com::MakeGuid("{6D321393-DD65-484E-92C7-AE3E002D759C}");
inline constexpr CLSID CLSID_EventLog = zem::com::MakeGuid("{B4272503-A04B-400B-B741-880F8DB1B9DE}");
inline constexpr GUID APPID_logkeeper = zem::com::MakeGuid("{1033BE35-8578-4DDC-8DAD-F188B5A76124}");

struct IEventLog : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{EB6F725C-B287-4C68-B535-621EC6579A0F}");
  virtual HRESULT LogEntry(const zem::com::Bstr& Identity, std::int32_t nFacility, std::int32_t nPriority,
                           const zem::com::Bstr& Message) = 0;
  virtual HRESULT get_LogTargetList(zem::com::Variant* pVal) = 0;
  virtual HRESULT LogTargetCopy(std::int32_t nFiles, const zem::com::Bstr& LogTarget) = 0;
  virtual HRESULT LogTargetCopyTo(std::int32_t nFiles, const zem::com::Bstr& LogTarget, const zem::com::Bstr& Path) = 0;
  virtual HRESULT get_CurrentMessages(std::int32_t* pVal) = 0;
  virtual HRESULT get_MaxQueueMessages(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
