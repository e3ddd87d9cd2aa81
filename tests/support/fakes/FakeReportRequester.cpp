// A stand-in for the report requester ("ReportUnit.ReportRequester"), registered under
// the requester's own identities and answering only its own IID: each call is noted as
// "report user='<u>' template=<t> media=<m> alarm=<p1> p2=<p2> text='<p3>'" (Request),
// "reportxml ..." or "print ..." (see FakeCallLog.h).
#include <cstdio>

#include "common/interfaces/ReportUnit.h"
#include "platform/com/Module.h"
#include "tests/support/fakes/FakeCallLog.h"

namespace zem::test {
namespace {

using zem::com::Bstr;

// Turns each call on the report requester into one line of the fake call log and answers success,
// so no report is made and a test checks the logged text instead. The class keeps no fields of its
// own, so calls do not affect one another. TypeLibrary ties the class to its class id and ProgIDs
// through a class factory, and the module macro at the end is given that description.
class CFakeReportRequester final : public zem::com::Object<CFakeReportRequester, IReportRequester> {
 public:
  HRESULT Request(const Bstr& user, std::int32_t tpl, std::int32_t media, std::int32_t p1, std::int32_t p2,
                  const Bstr& p3) override {
    char buf[256];
    // snprintf writes at most 255 characters and a terminator, so a longer note is cut at its end.
    // The free text comes last, which keeps the numbers a test looks for ahead of the cut.
    std::snprintf(buf, sizeof buf, "report user='%s' template=%d media=%d alarm=%d p2=%d text='%s'", user.c_str(),
                  static_cast<int>(tpl), static_cast<int>(media), static_cast<int>(p1), static_cast<int>(p2),
                  p3.c_str());
    NoteFakeCall(buf);
    return S_OK;
  }
  HRESULT RequestXML(const Bstr& user, std::int32_t report, const Bstr& session, std::int32_t device,
                     const Bstr& parameters, Bstr* xml) override {
    char buf[256];
    std::snprintf(buf, sizeof buf, "reportxml user='%s' report=%d session='%s' device=%d parameters='%s'",
                  user.c_str(), static_cast<int>(report), session.c_str(), static_cast<int>(device),
                  parameters.c_str());
    NoteFakeCall(buf);
    // The result is optional here: a null xml still logs the call and succeeds, otherwise the
    // caller gets the text "0".
    if (xml) *xml = Bstr("0");
    return S_OK;
  }
  HRESULT Print(const Bstr& user, const Bstr& file, std::int32_t device) override {
    // Built as a string rather than in a fixed buffer, so a long file name is logged whole.
    NoteFakeCall("print user='" + std::string(user.c_str()) + "' file='" + file.c_str() +
                 "' device=" + std::to_string(device));
    return S_OK;
  }

 protected:
  ~CFakeReportRequester() override = default;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  // Built once, on the first call, and kept for the life of the module, so the returned reference
  // stays valid.
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_REPORTUNITLib,
      .name = "REPORTUNITLib",
      .helpString = "Report requester stand-in",
      .interfaces = {&IReportRequester::Describe()},
      .coclasses = {{.clsid = CLSID_ReportRequester,
                     .name = "ReportRequester",
                     .description = "ReportRequester Class",
                     .progId = "ReportUnit.ReportRequester.1",
                     .versionIndependentProgId = kReportRequesterProgId,
                     .interfaces = {&IReportRequester::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeReportRequester>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
