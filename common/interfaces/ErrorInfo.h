// The error-information interface that the console's objects answer beside their own
// (the tank, the tank manager, the POS gateway, the peripheral objects): it tells a client
// whether an interface of the object reports rich error information. Its IID is the
// Automation platform's own, which no module defines.
#pragma once

#include "platform/com/Unknown.h"

struct ISupportErrorInfo : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  // S_OK when the interface does, S_FALSE otherwise.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
