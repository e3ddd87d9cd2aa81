// SmtpClient: the mail module's coclass (ISmtpClient). The first object created in the
// installation keeps the named mutex "SMTP_UNIT_INSTANCE_MUTEX" open for the life of its
// process and logs the module's version banner.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Object.h"

namespace zem::delivery {

inline constexpr const char* kSmtpInstanceMutex = "SMTP_UNIT_INSTANCE_MUTEX";

class CSmtpClient : public com::Object<CSmtpClient, ISmtpClient> {
 public:
  CSmtpClient();
  HRESULT Send(const com::Bstr& tcFileName) override;
  HRESULT get_SmsMode(std::int32_t* pVal) override;
  HRESULT put_SmsMode(std::int32_t newVal) override;

 protected:
  ~CSmtpClient() override = default;

 private:
  std::atomic<bool> smsMode_{false};
};

}  // namespace zem::delivery
