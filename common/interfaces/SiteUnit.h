// The outside site object "SiteUnit.Site" (not part of this system). Its clients rely on
// two things only: the fourth method of its default dispatch interface, which writes a
// 32-bit value through its one pointer argument, and event DISPID 1 of its event
// interface with one 32-bit argument; both mean the site is open (non-zero) or closed.
//
// Neither the CLSID nor the IID of its dispatch interface is fixed; a client finds the
// fourth method in the object's own type information (kSiteStateMethodIndex) and calls
// it through Invoke.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr const char* kSiteProgId = "SiteUnit.Site";
// Position of the state method among the members of the site's dispatch interface.
inline constexpr unsigned kSiteStateMethodIndex = 3;
inline constexpr DISPID DISPID_SITEEVENTS_STATE = 1;

struct _ISiteEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{97068885-992C-4934-9B8A-D5457DE72F73}");
  virtual HRESULT SiteState(std::int32_t Open) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
