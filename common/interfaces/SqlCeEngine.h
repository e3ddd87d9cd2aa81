// The SQL Server Compact engine object of the platform, which compacts and upgrades
// database files of the compact format. The engine does not exist on this platform: only
// its identities are known, and creating it fails.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_SqlCeEngine = zem::com::MakeGuid("{A9D3060D-3526-4538-B13A-1913568DAA0D}");
inline constexpr IID IID_ISSCEEngine = zem::com::MakeGuid("{10EC3E45-0870-4D7B-9A2D-F4F81B6B7FA2}");
