// The descriptions of the interfaces declared in SmtpUnit.h.
#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& ISmtpClient::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<ISmtpClient>("ISmtpClient")
          .Method<&ISmtpClient::Send>(DISPID_SMTPCLIENT_SEND, "Send", {"tcFileName"})
          .Get<&ISmtpClient::get_SmsMode>(DISPID_SMTPCLIENT_SMSMODE, "SmsMode", {"pVal"})
          .Put<&ISmtpClient::put_SmsMode>(DISPID_SMTPCLIENT_SMSMODE, "SmsMode", {"newVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _ISmtpClientEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_ISmtpClientEvents>("_ISmtpClientEvents", zem::com::InterfaceKind::Dispatch).Done();
  return info;
}

const zem::com::InterfaceInfo& IPasswordDecryptor::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IPasswordDecryptor>("IPasswordDecryptor")
          .Method<&IPasswordDecryptor::SetKey>(DISPID_PASSWORD_SETKEY, "SetKey", {"key"})
          .Method<&IPasswordDecryptor::Encipher>(DISPID_PASSWORD_ENCIPHER, "Encipher", {"clearText", "enciphered"})
          .Method<&IPasswordDecryptor::Decipher>(DISPID_PASSWORD_DECIPHER, "Decipher", {"enciphered", "clearText"})
          .Done();
  return info;
}
