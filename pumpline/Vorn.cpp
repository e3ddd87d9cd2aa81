// The Vorn module: type library VORNLib with the coclass VORND (one object per process:
// every creation returns the manager of the process), and the library's exports.
#include "platform/com/Module.h"
#include "pumpline/Vornd.h"

namespace zem::vorn {
namespace {

// The class object of VORND: it makes the process's manager when it is first asked for
// and hands that one out to every creation.
class VorndClassFactory final : public IClassFactory {
 public:
  static IClassFactory* Instance() {
    static VorndClassFactory factory;
    return &factory;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CVORND::ProcessInstance()->QueryInterface(iid, ppv);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  VorndClassFactory() { CVORND::ProcessInstance(); }
};

}  // namespace

const com::TypeLibInfo& VornTypeLibrary() {
  // VORNLine is a class of the library's interfaces only: its lines are made by the
  // manager and no class identity of it is registered.
  static const com::TypeLibInfo lib{
      .libid = LIBID_VORNLib,
      .name = "VORNLib",
      .helpString = "Vorn 1.0 Type Library",
      .interfaces = {&IVORND::Describe(), &IVORNLine::Describe(), &_IVORNDEvents::Describe()},
      .coclasses = {{.clsid = CLSID_VORND,
                     .name = "VORND",
                     .description = "VORND Class",
                     .progId = kVorndProgIdVersion,
                     .versionIndependentProgId = kVorndProgId,
                     .threadingModel = "Free",
                     .interfaces = {&IVORND::Describe()},
                     .sources = {&_IVORNDEvents::Describe()},
                     .classObject = &VorndClassFactory::Instance}}};
  return lib;
}

}  // namespace zem::vorn

ZEM_COM_MODULE(zem::vorn::VornTypeLibrary)
