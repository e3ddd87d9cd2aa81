// The host's InterfaceManager for module tests that run without the host: once
// registered as the class object of CLSID_InterfaceManager in the test's process, a
// module reaches it as it reaches the host's. GetInterfaceVB hands out what the test
// offers under a ProgID (compared as given); a ProgID that is not offered, or is
// withheld, is refused with the refusal given at construction.
//
// One stand-in at a time per process: the class object serves the offers of the one
// that is alive.
#pragma once

#include <functional>
#include <string>

#include "platform/com/Com.h"

namespace zem::test {

class FakeInterfaceManager {
 public:
  // What a request hands out: the result, and the object in *out on success.
  using Maker = std::function<HRESULT(IDispatch** out)>;

  explicit FakeInterfaceManager(HRESULT refusal = E_FAIL);
  // Revokes the class object and forgets the offers.
  ~FakeInterfaceManager();
  FakeInterfaceManager(const FakeInterfaceManager&) = delete;
  FakeInterfaceManager& operator=(const FakeInterfaceManager&) = delete;

  // Registers the class object; false when it could not be.
  bool Register();
  // No InterfaceManager in the process until Register.
  void Revoke();

  // Hands out this object (a reference is kept until the stand-in goes or the ProgID is
  // offered again).
  void Offer(const std::string& progId, IDispatch* object);
  // Hands out what make gives, called at each request.
  void Offer(const std::string& progId, Maker make);
  // A withheld ProgID is refused until it is handed out again; what is offered under it
  // is kept.
  void Withhold(const std::string& progId, bool withheld = true);
  void WithholdNone();
  bool Withheld(const std::string& progId) const;

 private:
  DWORD cookie_ = 0;
};

}  // namespace zem::test
