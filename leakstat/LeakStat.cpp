// The LeakStat module: type library LEAKSTATLib with the coclass Algorithm (one object per
// process: every creation returns the process's engine) and the fourteen classes that
// clients obtain from it, never by creating them.
#include "leakstat/Algorithm.h"
#include "platform/com/Module.h"
#include "platform/com/ProcessInstance.h"

namespace zem::leakstat {

namespace {

// The class object of the classes a client gets from the root: it makes none.
class FromRootOnlyFactory final : public com::detail::StaticClassFactory {
 public:
  // Gives the one factory that the child classes share. It is a function-local static, built at
  // the first call and kept until the process ends, so the returned pointer is borrowed and
  // carries no reference for the caller.
  static IClassFactory* Instance() {
    static FromRootOnlyFactory factory;
    return &factory;
  }
  // Refuses each request, so creating a Tank by its CLSID fails although the class is listed in
  // the type library. The out pointer is cleared first, because a COM caller may look at it after
  // a failure; a null ppv is tolerated.
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // There is no count to keep: the static factory stays alive whether or not a client locks the
  // server.
  HRESULT LockServer(bool) override { return S_OK; }
};

// Fills the entry of a class that has one interface and no event sources. The entry keeps the
// address of itf, so the description passed in must outlive it. ManifoldData is the one class that
// overrides the default threading model.
com::CoClassInfo ChildClass(const CLSID& clsid, const char* name, const com::InterfaceInfo& itf,
                            const char* threadingModel = "Free") {
  // "Tank" gives LeakStat.Tank as the version-independent ProgID and LeakStat.Tank.1 as the
  // versioned one.
  const std::string progId = std::string("LeakStat.") + name;
  return {.clsid = clsid,
          .name = name,
          .description = std::string(name) + " Class",
          .progId = progId + ".1",
          .versionIndependentProgId = progId,
          .threadingModel = threadingModel,
          .interfaces = {&itf},
          .sources = {},
          .classObject = &FromRootOnlyFactory::Instance};
}

}  // namespace

// Builds the table at the first call and returns the same object from then on; C++ makes that
// first construction thread-safe. A new child class needs its interface in the first list and its
// own entry in the second.
const com::TypeLibInfo& LeakStatTypeLibrary() {
  using namespace LEAKSTATLib;
  static const com::TypeLibInfo lib{
      .libid = LIBID_LEAKSTATLib,
      .name = "LEAKSTATLib",
      .helpString = "LeakStat 1.0 Type Library",
      .interfaces = {&IAlgorithm::Describe(), &_IAlgorithmEvents::Describe(), &ITank::Describe(),
                     &ITankConfig::Describe(), &ITankData::Describe(), &IStrappingTable::Describe(),
                     &ICorrectionTable::Describe(), &ISegment::Describe(), &ITest::Describe(),
                     &ISegmentBuffer::Describe(), &IGroup::Describe(), &IGroupConfig::Describe(),
                     &IManifoldData::Describe(), &ISiteConfig::Describe(), &IDeliveries::Describe(),
                     &IDelivery::Describe()},
      .coclasses = {{.clsid = CLSID_LeakStatAlgorithm,
                     .name = "Algorithm",
                     .description = "Algorithm Class",
                     .progId = kAlgorithmProgIdVersion,
                     .versionIndependentProgId = kAlgorithmProgId,
                     .curVer = kAlgorithmCurVer,
                     .threadingModel = "Free",
                     .interfaces = {&IAlgorithm::Describe()},
                     .sources = {&_IAlgorithmEvents::Describe()},
                     .classObject = &com::ProcessInstanceFactory<CAlgorithm>::Instance},
                    ChildClass(CLSID_LeakStatTank, "Tank", ITank::Describe()),
                    ChildClass(CLSID_LeakStatTankConfig, "TankConfig", ITankConfig::Describe()),
                    ChildClass(CLSID_LeakStatTankData, "TankData", ITankData::Describe()),
                    ChildClass(CLSID_LeakStatStrappingTable, "StrappingTable", IStrappingTable::Describe()),
                    ChildClass(CLSID_LeakStatCorrectionTable, "CorrectionTable", ICorrectionTable::Describe()),
                    ChildClass(CLSID_LeakStatSegment, "Segment", ISegment::Describe()),
                    ChildClass(CLSID_LeakStatTest, "Test", ITest::Describe()),
                    ChildClass(CLSID_LeakStatSegmentBuffer, "SegmentBuffer", ISegmentBuffer::Describe()),
                    ChildClass(CLSID_LeakStatGroup, "Group", IGroup::Describe()),
                    ChildClass(CLSID_LeakStatGroupConfig, "GroupConfig", IGroupConfig::Describe()),
                    ChildClass(CLSID_LeakStatManifoldData, "ManifoldData", IManifoldData::Describe(), ""),
                    ChildClass(CLSID_LeakStatSiteConfig, "SiteConfig", ISiteConfig::Describe()),
                    ChildClass(CLSID_LeakStatDeliveries, "Deliveries", IDeliveries::Describe()),
                    ChildClass(CLSID_LeakStatDelivery, "Delivery", IDelivery::Describe())}};
  return lib;
}

}  // namespace zem::leakstat

// Takes the function and not a finished table, so the table need not exist while static objects
// are being initialised.
ZEM_COM_MODULE(zem::leakstat::LeakStatTypeLibrary)
