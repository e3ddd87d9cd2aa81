// Stand-ins for the report requester and the output manager: each call is appended as a
// line to "<root>/fake-calls.txt", where the tests read it. An output id of 99 has no
// output (E_NOINTERFACE), as the real server answers for an unknown id.
#include <cstdio>
#include <fstream>

#include "common/interfaces/EventManager.h"
#include "platform/com/Module.h"
#include "platform/os/Paths.h"

namespace {

// The stream is opened, written and closed within the call, so the line has left its buffer before
// the fake method returns and a test can read it straight away. Append mode keeps earlier lines,
// which preserves the order of calls.
void Note(const std::string& line) {
  std::ofstream out(zem::os::Root() / "fake-calls.txt", std::ios::app);
  out << line << '\n';
}

class CFakeReportRequester final : public zem::com::Object<CFakeReportRequester, IReportRequester> {
 public:
  HRESULT Request(const zem::com::Bstr& user, std::int32_t tpl, std::int32_t media, std::int32_t p1,
                  std::int32_t p2, const zem::com::Bstr& p3) override {
    char buf[256];
    // snprintf stops at 255 characters plus the terminator, so a long user or text shortens the
    // noted line instead of overrunning buf. The casts make the arguments match %d.
    std::snprintf(buf, sizeof buf, "report user='%s' template=%d media=%d alarm=%d p2=%d text='%s'", user.c_str(),
                  static_cast<int>(tpl), static_cast<int>(media), static_cast<int>(p1), static_cast<int>(p2),
                  p3.c_str());
    Note(buf);
    return S_OK;
  }
};

class CFakeOutputManager final : public zem::com::Object<CFakeOutputManager, IOutputManager> {
 public:
  HRESULT put_OutputState(std::uint32_t id, std::int32_t state) override {
    // The range is checked before the id, so id 99 with state 0 gives E_INVALIDARG and id 99 with
    // state 1 gives E_NOINTERFACE. Neither refusal writes a line, so a test sees accepted calls
    // only.
    if (state < 1 || state > 5) return E_INVALIDARG;
    if (id == 99) return E_NOINTERFACE;
    Note("output id=" + std::to_string(id) + " state=" + std::to_string(state));
    return S_OK;
  }
};

// The description is built on the first call, so the Describe() calls run then and not during
// static initialisation. The returned reference stays valid until the program ends. The library
// and its two classes need distinct GUIDs; here they differ in the last digit alone (D, E, F).
const zem::com::TypeLibInfo& FakeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{C3D1E5A0-2B4F-4E6A-9C7D-8E0F1A2B3C4D}"),
      .name = "FAKESERVERSLib",
      .helpString = "Fake report and output servers",
      .interfaces = {&IReportRequester::Describe(), &IOutputManager::Describe()},
      .coclasses = {{.clsid = zem::com::MakeGuid("{C3D1E5A0-2B4F-4E6A-9C7D-8E0F1A2B3C4E}"),
                     .name = "ReportRequester",
                     .description = "Fake ReportRequester",
                     .progId = "ReportUnit.ReportRequester.1",
                     .versionIndependentProgId = "ReportUnit.ReportRequester",
                     .interfaces = {&IReportRequester::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeReportRequester>::Instance},
                    {.clsid = zem::com::MakeGuid("{C3D1E5A0-2B4F-4E6A-9C7D-8E0F1A2B3C4F}"),
                     .name = "OutputManager",
                     .description = "Fake OutputManager",
                     .progId = "OutputUnit.OutputManager.1",
                     .versionIndependentProgId = "OutputUnit.OutputManager",
                     .interfaces = {&IOutputManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeOutputManager>::Instance}}};
  return lib;
}

}  // namespace

ZEM_COM_MODULE(FakeLibrary)
