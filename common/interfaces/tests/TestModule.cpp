// The object model's test module: one ordinary class and one per-process class.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "common/interfaces/tests/TestInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "platform/com/Object.h"
#include "platform/com/Describer.h"

namespace {

// Counts live objects of both coclasses together: the template constructor adds one and the
// destructor takes one off. It sits outside the template, where a static member would give
// CTestModule and CTestSingleton a counter each, so get_Instances reports their sum.
std::atomic<int> g_instances{0};

// Described only in this library: clients learn it from the type library.
struct ITestExtra : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F12}");
  virtual HRESULT Ping(std::int32_t* value) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    static const zem::com::InterfaceInfo& info =
        zem::com::Describer<ITestExtra>("ITestExtra").MethodRetval<&ITestExtra::Ping>(1, "Ping").Done();
    return info;
  }
};

// Self is the concrete class, which Object needs as its first argument. Both coclasses get their
// whole behaviour here and differ only in how they are activated.
template <class Self>
class CTestModuleT : public zem::com::Object<Self, ITestModule, zem::com::ConnectionPointContainerImpl> {
 public:
  CTestModuleT() {
    // Keeps the address of the connection point for the object's lifetime, so Start and
    // put_Setting can fire without looking it up or testing for null.
    events_ = &this->AddConnectionPoint(_ITestModuleEvents::kIid);
    ++g_instances;
  }
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    // A refused command returns before last_ changes and before the event fires, so clients see no
    // trace of it.
    if (state != CMD_INIT && state != CMD_START) return E_INVALIDARG;
    last_ = state;
    events_->Fire(1, {zem::com::Variant(state)});
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    // Takes any state and fires no event. The offset keeps stops apart from starts in
    // get_LastCommand: Stop(3) reads back as 103.
    last_ = 100 + state;
    return S_OK;
  }
  HRESULT get_LastCommand(std::int32_t* value) override {
    if (!value) return E_POINTER;
    *value = last_;
    return S_OK;
  }
  HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT get_Setting(const zem::com::Bstr& name, zem::com::Variant* value) override {
    if (!value) return E_POINTER;
    std::lock_guard lock(mu_);
    auto it = settings_.find(name.str());
    // An unknown name is an error, not an empty value, and *value stays as the caller left it.
    if (it == settings_.end()) return DISP_E_BADINDEX;
    *value = it->second;
    return S_OK;
  }
  HRESULT put_Setting(const zem::com::Bstr& name, const zem::com::Variant& value) override {
    {
      // The inner block releases mu_ before Fire. A sink that calls get_Setting or put_Setting
      // from its handler would otherwise block on this non-recursive mutex.
      std::lock_guard lock(mu_);
      settings_[name.str()] = value;
    }
    // Sends the caller's value rather than reading the map again, so with concurrent writers the
    // event tells what this call stored, not necessarily what is there now.
    events_->Fire(2, {zem::com::Variant(name), value});
    return S_OK;
  }
  HRESULT get_Instances(std::int32_t* value) override {
    if (!value) return E_POINTER;
    *value = g_instances.load();
    return S_OK;
  }

 protected:
  ~CTestModuleT() override { --g_instances; }

 private:
  zem::com::ConnectionPoint* events_ = nullptr;
  // Stays -1 until the first accepted Start or the first Stop.
  std::int32_t last_ = -1;
  std::mutex mu_;
  std::map<std::string, zem::com::Variant> settings_;
};

class CTestModule final : public CTestModuleT<CTestModule> {
 protected:
  ~CTestModule() override = default;
};

// One object per process, as the event manager is.
class CTestSingleton final : public CTestModuleT<CTestSingleton> {
 public:
  static constexpr bool kPerProcess = true;
};

// Built on the first call and kept for the life of the process. ITestExtra stands in the library's
// interface list but in neither coclass, so it is described without a class claiming to offer it.
const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_ZemTestLib,
      .name = "ZEMTESTLib",
      .helpString = "ZemTest 1.0 Type Library",
      .interfaces = {&ITestModule::Describe(), &_ITestModuleEvents::Describe(), &ITestExtra::Describe()},
      .coclasses = {
          {.clsid = CLSID_ZemTestModule,
           .name = "Module",
           .description = "Module Class",
           .progId = "ZemTest.Module.1",
           .versionIndependentProgId = "ZemTest.Module",
           .interfaces = {&ITestModule::Describe()},
           .sources = {&_ITestModuleEvents::Describe()},
           .classObject = &zem::com::ClassFactory<CTestModule>::Instance},
          {.clsid = CLSID_ZemTestSingleton,
           .name = "Singleton",
           .description = "Singleton Class",
           .progId = "ZemTest.Singleton.1",
           .versionIndependentProgId = "ZemTest.Singleton",
           .interfaces = {&ITestModule::Describe()},
           .sources = {&_ITestModuleEvents::Describe()},
           .classObject = &zem::com::ClassFactory<CTestSingleton>::Instance},
      }};
  return lib;
}

}  // namespace

ZEM_COM_MODULE(TypeLibrary)
