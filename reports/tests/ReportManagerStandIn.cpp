// A stand-in for the report spooler's ReportManager ("ReportSvc.ReportManager", type
// library REPORTSVCLib) as a local server: it holds one real Report (ReportUnit.Report,
// in-process) and forwards Request, RequestXML and Print to it. Its held Report is also
// served to other processes under the Report's class id, so that a test can call IReport
// members across processes.
//
// "-RegServer" registers it; "-Embedding" (or nothing) serves until SIGTERM or SIGINT,
// writing "ready" on standard output once both classes are published.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/interfaces/ReportUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/Object.h"
#include "platform/com/ProcessInstance.h"
#include "platform/com/Registration.h"

namespace {

using zem::com::Bstr;

// The forwarding members answer S_OK whatever the Report returns, and also when none is held,
// before Start or after Stop. A caller therefore learns of a failure only from the output text,
// which stays untouched when there is no Report.
class CReportManagerStandIn final : public zem::com::Object<CReportManagerStandIn, IReportManager> {
 public:
  static CReportManagerStandIn* ProcessInstance() { return zem::com::KeepProcessInstance<CReportManagerStandIn>(); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override {
    std::lock_guard guard(lock_);
    // A second Start keeps the Report already held, with its queue and state.
    if (report_) return S_OK;
    // In-process only: main publishes the same class id as a local server, and this creation must
    // not end up at that registration.
    return zem::com::CreateInstance(CLSID_Report, &report_, CLSCTX_INPROC_SERVER);
  }
  HRESULT Stop(std::int32_t) override {
    std::lock_guard guard(lock_);
    // Drops only this reference. A forwarded call still running holds its own from Held, so the
    // Report outlives it.
    report_ = nullptr;
    return S_OK;
  }
  HRESULT Request(const Bstr& user, std::int32_t reportTemplate, std::int32_t media, std::int32_t p1,
                  std::int32_t p2, const Bstr& p3) override {
    if (const auto report = Held()) report->Request(user, reportTemplate, media, p1, p2, p3);
    return S_OK;
  }
  HRESULT RequestXML(const Bstr& user, std::int32_t reportId, const Bstr& session, std::int32_t device,
                     const Bstr& parameters, Bstr* output) override {
    if (const auto report = Held()) report->RequestXML(user, reportId, session, device, parameters, output);
    return S_OK;
  }
  HRESULT Print(const Bstr& user, const Bstr& file, std::int32_t device) override {
    if (const auto report = Held()) report->Print(user, file, device);
    return S_OK;
  }
  HRESULT QueueXMLForPrinting(const Bstr&) override { return E_NOTIMPL; }

  // Copies the counted pointer under the lock and returns it, so the forwarded call runs with the
  // lock free. A long request then blocks neither Start nor Stop, nor other requests.
  zem::com::ComPtr<IReport> Held() {
    std::lock_guard guard(lock_);
    return report_;
  }

 protected:
  ~CReportManagerStandIn() override = default;

 private:
  std::mutex lock_;
  zem::com::ComPtr<IReport> report_;
};

// The class object of the held Report.
class HeldReportFactory final : public zem::com::detail::StaticClassFactory {
 public:
  // Gives out the one held Report instead of a new object, so clients in all processes share its
  // queue and settings. After Stop there is nothing to give and activation fails with
  // E_UNEXPECTED.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const auto report = CReportManagerStandIn::ProcessInstance()->Held();
    return report ? report->QueryInterface(iid, ppv) : E_UNEXPECTED;
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// Describes ReportManager alone. The Report's class is published at run time but is not listed
// here, so "-RegServer" does not register it for this program.
const zem::com::TypeLibInfo& StandInTypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_REPORTSVCLib,
      .name = "REPORTSVCLib",
      .helpString = "Report manager stand-in",
      .interfaces = {&IReportManager::Describe()},
      .coclasses = {{.clsid = CLSID_ReportManager,
                     .name = "ReportManager",
                     .description = "ReportManager Class",
                     .progId = kReportManagerProgIdVersion,
                     .versionIndependentProgId = kReportManagerProgId,
                     .interfaces = {&IReportManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ProcessInstanceFactory<CReportManagerStandIn>::Instance}}};
  return lib;
}

}  // namespace

int main(int argc, char** argv) {
  // Registration leaves the program before signals and COM are set up, with 0 or 1 as exit code.
  // Other arguments are passed over.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-RegServer" || a == "/RegServer")
      return SUCCEEDED(zem::com::RegisterServer(StandInTypeLibrary(), zem::com::ProgramPath(),
                                                zem::com::ServerKind::Local))
                 ? 0
                 : 1;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before COM is started, because new threads inherit the mask. A thread with the signals
  // open could take SIGTERM by its default action and end the process before the classes are
  // revoked.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CReportManagerStandIn* manager = CReportManagerStandIn::ProcessInstance();
  // Started before anything is published, so the first client already finds a Report behind
  // HeldReportFactory.
  if (FAILED(manager->Start(1))) {
    std::fprintf(stderr, "no ReportUnit.Report\n");
    return 1;
  }
  static HeldReportFactory heldReport;
  DWORD managerCookie = 0, reportCookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_ReportManager, zem::com::ProcessInstanceFactory<CReportManagerStandIn>::Instance(),
                                   CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &managerCookie)) ||
      FAILED(CoRegisterClassObject(CLSID_Report, &heldReport, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &reportCookie))) {
    std::fprintf(stderr, "classes not published\n");
    return 1;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered in full, so without the flush a test waiting for "ready" would
  // wait until the program ends.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  // Both classes are revoked before Stop, so no new activation meets a manager without its Report.
  CoRevokeClassObject(reportCookie);
  CoRevokeClassObject(managerCookie);
  manager->Stop(0);
  return 0;
}
