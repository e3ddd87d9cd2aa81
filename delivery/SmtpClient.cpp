/*
 * Offers mail sending as a COM object: Send passes the file name and the current SMS mode to
 * SendMailDocument. Constructing an object also tries, once per process, to announce the module.
 */
#include "delivery/SmtpClient.h"

#include <memory>
#include <mutex>

#include "common/ModuleVersion.h"
#include "delivery/MailDelivery.h"
#include "platform/log/Log.h"
#include "platform/os/NamedMutex.h"

namespace zem::delivery {

namespace {

constexpr const char* kSmtpBuildText = __DATE__ " " __TIME__;

// Once per process: the first process of the installation keeps the mutex and logs the banner.
void AnnounceFirstInstance() {
  static std::once_flag once;
  static std::unique_ptr<zem::os::NamedMutex> instance;
  std::call_once(once, [] {
    bool existed = false;
    instance = zem::os::NamedMutex::Create(kSmtpInstanceMutex, false, &existed);
    // The handle is dropped so that this process does not keep the name alive. The return still
    // counts as done for call_once, so no later object here tries again.
    if (!instance || existed) {
      instance.reset();
      return;
    }
    ModuleVersion version(ZEM_THIS_MODULE);
    const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
    logMessage(LOG_PRI_INFO, "smtp: version %s - %s", fileVersion ? fileVersion : "", kSmtpBuildText);
  });
}

}  // namespace

CSmtpClient::CSmtpClient() { AnnounceFirstInstance(); }

HRESULT CSmtpClient::Send(const com::Bstr& tcFileName) { return SendMailDocument(tcFileName.str(), smsMode_); }

HRESULT CSmtpClient::get_SmsMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = smsMode_ ? 1 : 0;
  return S_OK;
}

// Any non-zero value switches the mode on; 5 reads back as 1.
HRESULT CSmtpClient::put_SmsMode(std::int32_t newVal) {
  smsMode_ = newVal != 0;
  return S_OK;
}

}  // namespace zem::delivery
