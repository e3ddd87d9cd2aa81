// Compiled by the tests ObjectLifetime.*DoesNotCompile with one CASE at a time: case 0
// must compile; each other case must fail with the error its test expects.
#include "platform/com/Object.h"

struct IShape : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E02}");
};

class CGood final : public zem::com::Object<CGood, IShape> {
 protected:
  ~CGood() override = default;
};

class CPublicDestructor final : public zem::com::Object<CPublicDestructor, IShape> {};

int main() {
#if CASE == 0
  IClassFactory* f = zem::com::ClassFactory<CGood>::Instance();
  zem::com::ComPtr<CGood> p = zem::com::MakeObject<CGood>();
  return f && p ? 0 : 1;
#elif CASE == 1
  CGood onTheStack;  // a coclass on the stack
  return 0;
#elif CASE == 2
  CGood* p = zem::com::MakeObject<CGood>().Detach();
  delete p;  // a delete past the count
  return 0;
#elif CASE == 3
  return zem::com::ClassFactory<CPublicDestructor>::Instance() ? 0 : 1;  // a factory for it
#endif
}
