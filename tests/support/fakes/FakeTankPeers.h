// The test side of the stand-ins for the tank inventory's peers: the sales manager
// (test_fake_sales_manager, "SalesUnit.SalesManager"), the line leak manager
// (test_fake_lld_manager, "LldUnit.LldManager") and the outside site object
// (test_fake_site, "SiteUnit.Site"). Each is one object per process; a test creates it by
// ProgID, as the module under test does, and queries the control interface below
// (test-only identities, answered by the stand-ins alone, in-process).
//
// Events are queued and fired in order on the stand-in's own thread to every sink in
// connection order; WaitIdle returns once everything queued has been fired. Fired()
// lists each firing as "<event> <arguments> -> <number of sinks that succeeded>".
//
//   ComPtr<ISalesManager> sales;  CreateInstance(kSalesManagerProgId, &sales);
//   ComPtr<IFakeSalesControl> fake;  sales->QueryInterface(IFakeSalesControl::kIid, fake.put_void());
//   sales->TankStatus(3, 2);      // NewStatus(3, 2) from the stand-in's thread
//   fake->WaitIdle();
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace zem::test {

// The type libraries and event interfaces that the stand-ins register; the real servers'
// identities of these are not fixed where this system's interfaces are defined.
inline constexpr GUID kFakeSalesLibId = zem::com::MakeGuid("{0E7A51C4-6B2D-4C8F-9A13-5D27E6F0B481}");
inline constexpr IID kFakeSalesEventsIid = zem::com::MakeGuid("{3B8D2F60-91A4-4E57-B0C6-7F1E2A9D5C34}");
inline constexpr GUID kFakeLldLibId = zem::com::MakeGuid("{C2F04E1B-7A39-4D6E-8B25-91E3D07A6F58}");
inline constexpr IID kFakeLldManagerIid = zem::com::MakeGuid("{5A1E93D7-2C48-4B6F-A0D9-3E7B18C4F256}");
inline constexpr IID kFakeLldEventsIid = zem::com::MakeGuid("{E4B7A2C9-5D13-4F80-96AE-0C2D71B8E943}");
inline constexpr GUID kFakeSiteLibId = zem::com::MakeGuid("{8D3C6A1F-0B27-4E95-B4D8-62F9A1E07C3B}");
inline constexpr CLSID kFakeSiteClsid = zem::com::MakeGuid("{1F6B8E24-A3C7-4D09-8E51-B7C2D9F4063A}");
inline constexpr IID kFakeSiteIid = zem::com::MakeGuid("{9C2E4A70-D61B-4F38-A5E9-4B80C3D1F7A2}");

struct IFakePeerControl : IUnknown {
  virtual bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
  virtual std::vector<std::string> Fired() = 0;
  // Back to a fresh stand-in: no records, nothing fired, every setting at its start value.
  virtual void Reset() = 0;
};

// NewData fires on TankTransaction, NewStatus on TankStatus (ISalesManager).
struct IFakeSalesControl : IFakePeerControl {
  static constexpr IID kIid = zem::com::MakeGuid("{6E0D3B82-4F19-4A7C-9D25-C81B7E3F0A64}");
};

struct IFakeLldControl : IFakePeerControl {
  static constexpr IID kIid = zem::com::MakeGuid("{B15F7C3A-8E26-4D90-A3B7-2F6E09C4D81E}");
  // What IsTankActive answers for the tank (0 when never set).
  virtual void SetTankActive(std::int32_t tankId, std::int32_t state) = 0;
  // IsTankActive fails with this result from now on (S_OK: answers again).
  virtual void FailIsTankActive(HRESULT hr) = 0;
  // The tank ids asked so far, in order.
  virtual std::vector<std::int32_t> Asked() = 0;
  // Queues TankActivity(tankId, state) `count` times.
  virtual void FireTankActivity(std::int32_t tankId, std::int32_t state, int count = 1) = 0;
};

struct IFakeSiteControl : IFakePeerControl {
  static constexpr IID kIid = zem::com::MakeGuid("{47A9D0E3-1C5B-4F62-8E07-D3B6A29F5C18}");
  // What the fourth method writes (1 at start).
  virtual void SetOpen(std::int32_t open) = 0;
  // The fourth method fails with this result from now on (S_OK: answers again).
  virtual void FailState(HRESULT hr) = 0;
  // Queues event DISPID 1 with the value.
  virtual void FireState(std::int32_t open) = 0;
};

}  // namespace zem::test
