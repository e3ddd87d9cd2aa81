// The descriptions of the interfaces declared in SiteUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/SiteUnit.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& _ISiteEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_ISiteEvents>("_ISiteEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&_ISiteEvents::SiteState>(DISPID_SITEEVENTS_STATE, "SiteState", {"Open"})
          .Done();
  return info;
}
