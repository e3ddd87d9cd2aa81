// The dispatch tables of every module library this build makes, loaded as a client
// loads them (LoadTypeLib): a bad table fails here rather than at a peer's first call.
//
// The list of module files (one path a line) is written by the build next to the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/com/TypeLib.h"

namespace {

using zem::com::ComPtr;
using zem::com::InterfaceInfo;
using zem::com::InterfaceKind;
using zem::com::MemberInfo;
using zem::com::MemberKind;
using zem::com::ParamDir;
using zem::com::TypeLibInfo;

// Blank lines are skipped. A list that cannot be opened gives an empty vector, because getline
// then fails at once, and the calling test treats an empty list as fatal.
std::vector<std::string> ModuleFiles() {
  std::vector<std::string> files;
  std::ifstream in(ZEM_MODULE_LIST);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

// Whether the library is a COM server; a library that does not load is a fault of its own.
bool HasClassObjects(const std::string& file) {
  // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
  // one module's exports from satisfying the references of modules loaded later.
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // dlerror clears its message when read, so it is called once and kept; a null result is
    // replaced because it cannot be streamed as text.
    const char* e = dlerror();
    ADD_FAILURE() << "cannot load " << file << ": " << (e ? e : "unknown error");
    return false;
  }
  return dlsym(h, "DllGetClassObject") != nullptr;
}

// The faults of one interface's table, as text lines.
std::vector<std::string> TableFaults(const InterfaceInfo& itf) {
  std::vector<std::string> faults;
  const std::string where = itf.name + ": ";
  if (itf.name.empty()) faults.push_back("an interface without a name");
  if (itf.iid == IID_NULL) faults.push_back(where + "no IID");
  std::map<DISPID, std::string> names;
  // Keyed by DISPID and kind together: a get and a put at 4 are two different entries, while two
  // gets at 4 collide.
  std::set<std::pair<DISPID, MemberKind>> seen;
  for (const MemberInfo& m : itf.members) {
    const std::string member = where + m.name + " (" + std::to_string(m.dispid) + ")";
    if (m.name.empty()) faults.push_back(where + "a member without a name at " + std::to_string(m.dispid));
    if (!seen.insert({m.dispid, m.kind}).second) faults.push_back(member + ": DISPID used twice");
    // A DISPID names one member: a property's get and put share it, nothing else does.
    auto [it, fresh] = names.emplace(m.dispid, m.name);
    // emplace keeps the first name stored for a DISPID, so each later member is compared with the
    // first one in table order.
    if (!fresh && it->second != m.name) faults.push_back(member + ": DISPID also used by " + it->second);
    // Only the second and later users of a DISPID are reported. The kind test catches a method
    // that follows another member; the search catches a property that follows a method, which its
    // own kind would not show. Comparing addresses keeps a member from matching itself.
    if (!fresh && (m.kind == MemberKind::Method || itf.members.end() != std::find_if(itf.members.begin(),
        itf.members.end(), [&](const MemberInfo& o) {
          return &o != &m && o.dispid == m.dispid && o.kind == MemberKind::Method;
        })))
      faults.push_back(member + ": a method shares its DISPID");
    for (std::size_t i = 0; i < m.params.size(); ++i) {
      if (m.params[i].name.empty()) faults.push_back(member + ": parameter " + std::to_string(i) + " without a name");
      // With three parameters only index 2 passes, since 2 + 1 equals the size; a retval at index
      // 1 is a fault.
      if (m.params[i].dir == ParamDir::Retval && i + 1 != m.params.size())
        faults.push_back(member + ": [out, retval] is not the last parameter");
    }
    if (itf.kind == InterfaceKind::Dispatch && m.kind != MemberKind::Method)
      faults.push_back(member + ": an event interface with a property");
  }
  // A module's control members keep the DISPIDs the host calls.
  const std::map<std::string, DISPID> control{
      {"Reload", DISPID_MODULE_RELOAD}, {"Start", DISPID_MODULE_START}, {"Stop", DISPID_MODULE_STOP}};
  // The fixed DISPIDs are required only of an interface that has all three control methods. One
  // that merely has a Start of its own counts 1 of 3 and may number it freely.
  std::size_t controls = 0;
  for (const MemberInfo& m : itf.members)
    if (auto c = control.find(m.name); c != control.end() && m.kind == MemberKind::Method) ++controls;
  if (controls == control.size())
    for (const MemberInfo& m : itf.members)
      if (auto c = control.find(m.name); c != control.end() && m.dispid != c->second)
        faults.push_back(where + m.name + " at DISPID " + std::to_string(m.dispid) + ", the host calls " +
                         std::to_string(c->second));
  return faults;
}

// Checks what one table cannot show alone: identifiers repeated across the library, and coclasses
// that refer to interfaces. Faults are collected and not asserted, so one run lists them all.
std::vector<std::string> LibraryFaults(const TypeLibInfo& lib) {
  std::vector<std::string> faults;
  if (lib.libid == IID_NULL) faults.push_back("no LIBID");
  // Membership goes by address and not by IID: a coclass must point at the very InterfaceInfo
  // object that the library lists, and an equal copy would be reported.
  std::set<const InterfaceInfo*> described(lib.interfaces.begin(), lib.interfaces.end());
  std::set<std::string> iids;
  for (const InterfaceInfo* itf : lib.interfaces) {
    if (!iids.insert(zem::com::GuidToString(itf->iid)).second) faults.push_back(itf->name + ": IID used twice");
    for (std::string& f : TableFaults(*itf)) faults.push_back(std::move(f));
  }
  std::set<std::string> clsids;
  for (const zem::com::CoClassInfo& c : lib.coclasses) {
    const std::string where = "coclass " + c.name + ": ";
    if (!clsids.insert(zem::com::GuidToString(c.clsid)).second) faults.push_back(where + "CLSID used twice");
    if (c.versionIndependentProgId.empty() || c.progId.empty()) faults.push_back(where + "no ProgID");
    if (!c.classObject) faults.push_back(where + "no class object");
    // The empty case has to come first, because front() on an empty vector is undefined. The first
    // interface listed is taken as the default.
    if (c.interfaces.empty()) faults.push_back(where + "no interface");
    else if (c.interfaces.front()->kind != InterfaceKind::Dual) faults.push_back(where + "the default is not dual");
    for (const InterfaceInfo* itf : c.interfaces)
      if (!described.count(itf)) faults.push_back(where + itf->name + " is not in the library");
    for (const InterfaceInfo* src : c.sources) {
      if (!described.count(src)) faults.push_back(where + "event interface " + src->name + " is not in the library");
      if (src->kind != InterfaceKind::Dispatch)
        faults.push_back(where + "event interface " + src->name + " is not a dispinterface");
    }
  }
  return faults;
}

TEST(DispatchTables, EveryModuleDescribesSoundTables) {
  const std::vector<std::string> files = ModuleFiles();
  // Without this an empty list would skip the loop and report only the count at the end, not the
  // path that gave nothing.
  ASSERT_FALSE(files.empty()) << "no module list at " << ZEM_MODULE_LIST;
  int checked = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // A library that failed to load is skipped here too, but its failure is already recorded, so
    // the test still fails.
    if (!HasClassObjects(file)) continue;  // not a COM server (a version-record test library)
    ComPtr<ITypeLib> lib;
    // A type library that does not load ends the whole test, as lib would be unusable below; table
    // faults are non-fatal and let the remaining modules be checked.
    ASSERT_EQ(LoadTypeLib(file.c_str(), lib.put()), S_OK) << zem::com::LastActivationError();
    const std::vector<std::string> faults = LibraryFaults(*lib->GetTypeLibInfo());
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ++checked;
  }
  // Guards against a run in which nearly every file was skipped: at least four libraries must have
  // been examined.
  EXPECT_GT(checked, 3);
}

// The checks themselves find the faults they are for.
TEST(DispatchTables, TheChecksFindABadTable) {
  InterfaceInfo itf;
  itf.iid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E10}");
  itf.name = "IBad";
  auto member = [](DISPID id, const char* name, MemberKind kind) {
    MemberInfo m;
    m.dispid = id;
    m.name = name;
    m.kind = kind;
    return m;
  };
  // Reload at 1 is right, and the Level pair may share 4, so neither gives a fault. Start and Stop
  // have each other's DISPIDs, and Went reuses the 5 of Go.
  itf.members = {member(1, "Reload", MemberKind::Method), member(3, "Start", MemberKind::Method),
                 member(2, "Stop", MemberKind::Method), member(4, "Level", MemberKind::PropGet),
                 member(4, "Level", MemberKind::PropPut), member(5, "Go", MemberKind::Method),
                 member(5, "Went", MemberKind::Method)};
  const std::vector<std::string> faults = TableFaults(itf);
  // The vectors are compared in order. Went breaks three rules and reports them in the order they
  // are tested; the control faults come last because they are found in a second pass over the
  // members.
  const std::vector<std::string> expected{
      "IBad: Went (5): DISPID used twice", "IBad: Went (5): DISPID also used by Go",
      "IBad: Went (5): a method shares its DISPID", "IBad: Start at DISPID 3, the host calls 2",
      "IBad: Stop at DISPID 2, the host calls 3"};
  EXPECT_EQ(faults, expected);

  InterfaceInfo events;
  events.iid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E11}");
  events.name = "_IBadEvents";
  events.kind = InterfaceKind::Dispatch;
  // A lone get at DISPID 1 breaks no other rule, so exactly one fault is expected.
  events.members = {member(1, "Level", MemberKind::PropGet)};
  EXPECT_EQ(TableFaults(events), (std::vector<std::string>{"_IBadEvents: Level (1): an event interface with a property"}));
}

}  // namespace
