// The mail module's type library SMTPUNITLib: the coclass SmtpClient ("SmtpUnit.SmtpClient"),
// which sends one rendered mail document of a spool folder to the recipients of its side
// file, and the password object PasswordDecryptor, which turns the enciphered account
// passwords of tb_ispservice into clear text for the mail, SMS and data push modules.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_SMTPUNITLib = zem::com::MakeGuid("{FB2436C8-CF67-440F-B618-4CC5AD6CE25B}");
inline constexpr CLSID CLSID_SmtpClient = zem::com::MakeGuid("{F2D6BE05-8FBC-450C-AD84-457D9F125E41}");
inline constexpr const char* kSmtpClientProgId = "SmtpUnit.SmtpClient";
inline constexpr CLSID CLSID_PasswordDecryptor = zem::com::MakeGuid("{1DE36FBB-9CB1-404E-B310-1643C6196E26}");

inline constexpr DISPID DISPID_SMTPCLIENT_SEND = 1;
inline constexpr DISPID DISPID_SMTPCLIENT_SMSMODE = 2;

// Send's results besides S_OK and E_OUTOFMEMORY.
inline constexpr HRESULT SMTP_E_DOCUMENT = static_cast<HRESULT>(0x80040D01);        // document cannot be opened
inline constexpr HRESULT SMTP_E_SOCKET = static_cast<HRESULT>(0x80040D02);          // socket connect failed
inline constexpr HRESULT SMTP_E_MAIL_FROM = static_cast<HRESULT>(0x80040D03);       // MAIL FROM refused
inline constexpr HRESULT SMTP_E_DATA = static_cast<HRESULT>(0x80040D04);            // DATA or the message refused
inline constexpr HRESULT SMTP_E_AUTH = static_cast<HRESULT>(0x80040D05);            // authentication refused
inline constexpr HRESULT SMTP_E_AUTH_METHOD = static_cast<HRESULT>(0x80040D06);     // no usable AUTH method
inline constexpr HRESULT SMTP_E_DATABASE = static_cast<HRESULT>(0x80040D07);        // database not opened or queried
inline constexpr HRESULT SMTP_E_ROW_INTERFACES = static_cast<HRESULT>(0x80040D08);  // no cursor or row interface
inline constexpr HRESULT SMTP_E_NO_ACCOUNT = static_cast<HRESULT>(0x80040D09);      // no mail account row
inline constexpr HRESULT SMTP_E_NO_RECIPIENT = static_cast<HRESULT>(0x80040D0A);    // no recipient accepted
inline constexpr HRESULT SMTP_E_CONNECT = static_cast<HRESULT>(0x80040D0B);         // server unreachable, no greeting
inline constexpr HRESULT SMTP_E_HELO = static_cast<HRESULT>(0x80040D0C);            // neither EHLO nor HELO accepted
inline constexpr HRESULT SMTP_E_SIDE_FILE = static_cast<HRESULT>(0x80040D0D);       // side file cannot be opened
inline constexpr HRESULT SMTP_E_PARTIAL = static_cast<HRESULT>(0x80040D0E);         // some recipients refused

// Send(document path): every recipient marked "-" in <document>.info is addressed; the
// accepted ones are marked "+". SmsMode: non-zero sends the body as plain text without a
// subject (the e-mail-to-SMS gateway form).
struct ISmtpClient : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{DA222F1E-8B4C-4C24-94F8-9B12764B333B}");
  virtual HRESULT Send(const zem::com::Bstr& tcFileName) = 0;
  virtual HRESULT get_SmsMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_SmsMode(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The source interface of SmtpClient; it has no events.
struct _ISmtpClientEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5879EE23-A358-482F-9EC5-BBE5AF15CC2A}");
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr DISPID DISPID_PASSWORD_SETKEY = 1;
inline constexpr DISPID DISPID_PASSWORD_ENCIPHER = 2;
inline constexpr DISPID DISPID_PASSWORD_DECIPHER = 3;

// One object per use: SetKey with the installation's key (common/PasswordKey.h), then
// Decipher the stored text. SetKey: E_INVALIDARG for a key that is not 16 to 64
// printable ASCII characters. Encipher and Decipher: E_UNEXPECTED before a good key;
// Decipher gives E_ACCESSDENIED (and a null text) for a text that was not enciphered
// under this key, or not by this system.
struct IPasswordDecryptor : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{2D174895-6BE6-4DFE-96FA-0AA43FE609D6}");
  virtual HRESULT SetKey(const zem::com::Bstr& key) = 0;
  virtual HRESULT Encipher(const zem::com::Bstr& clearText, zem::com::Bstr* enciphered) = 0;
  virtual HRESULT Decipher(const zem::com::Bstr& enciphered, zem::com::Bstr* clearText) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
