// The SmtpUnit module: type library SMTPUNITLib with the coclasses SmtpClient and
// PasswordDecryptor, and the library's exports.
#include "delivery/PasswordDecryptor.h"
#include "delivery/SmtpClient.h"
#include "platform/com/Module.h"

namespace zem::delivery {

const com::TypeLibInfo& SmtpUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_SMTPUNITLib,
      .name = "SMTPUNITLib",
      .helpString = "SmtpUnit 1.0 Type Library",
      .interfaces = {&ISmtpClient::Describe(), &_ISmtpClientEvents::Describe(), &IPasswordDecryptor::Describe()},
      .coclasses = {{.clsid = CLSID_SmtpClient,
                     .name = "SmtpClient",
                     .description = "SmtpClient Class",
                     .progId = "SmtpUnit.SmtpClient.1",
                     .versionIndependentProgId = kSmtpClientProgId,
                     .interfaces = {&ISmtpClient::Describe()},
                     .sources = {&_ISmtpClientEvents::Describe()},
                     .classObject = &com::ClassFactory<CSmtpClient>::Instance},
                    {.clsid = CLSID_PasswordDecryptor,
                     .name = "PasswordDecryptor",
                     .description = "PasswordDecryptor Class",
                     .progId = "SmtpUnit.PasswordDecryptor.1",
                     .versionIndependentProgId = "SmtpUnit.PasswordDecryptor",
                     .interfaces = {&IPasswordDecryptor::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CPasswordDecryptor>::Instance}}};
  return lib;
}

}  // namespace zem::delivery

ZEM_COM_MODULE(zem::delivery::SmtpUnitTypeLibrary)
