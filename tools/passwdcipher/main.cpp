// passwdcipher: reads one password line on standard input and prints its stored form for
// tb_ispservice isp_passwd, enciphered under the installation's key (the key file of
// common/PasswordKey.h) by the password object of SmtpUnit, which must be registered.
// The password is taken from standard input so that it never shows in a process list.
//
// Exit codes: 0 printed; 1 the key file refused; 2 the password object not available;
// 3 the password not enciphered.
#include <cstdio>
#include <iostream>
#include <string>

#include "common/PasswordKey.h"
#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"

int main() {
  std::string keyText;
  if (FAILED(zem::ReadPasswordKey(&keyText))) {
    std::fprintf(stderr, "passwdcipher: the password key file is refused (see the log)\n");
    return 1;
  }
  zem::com::ComPtr<IPasswordDecryptor> cipher;
  const HRESULT created = zem::com::CreateInstance(CLSID_PasswordDecryptor, &cipher);
  if (FAILED(created) || !cipher) {
    zem::WipeSecret(keyText);
    std::fprintf(stderr, "passwdcipher: no password object (%08x): is SmtpUnit registered?\n",
                 static_cast<unsigned>(created));
    return 2;
  }
  zem::com::Bstr key(keyText);
  zem::WipeSecret(keyText);
  const HRESULT keyed = cipher->SetKey(key);
  zem::WipeSecret(key);
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  zem::com::Bstr clear(line);
  zem::WipeSecret(line);
  zem::com::Bstr stored;
  const HRESULT hr = FAILED(keyed) ? keyed : cipher->Encipher(clear, &stored);
  zem::WipeSecret(clear);
  if (FAILED(hr)) {
    std::fprintf(stderr, "passwdcipher: not enciphered (%08x)\n", static_cast<unsigned>(hr));
    return 3;
  }
  std::printf("%s\n", stored.c_str());
  return 0;
}
