// PasswordDecryptor: the password object (IPasswordDecryptor, common/interfaces/SmtpUnit.h)
// over PasswordCipher. The key it is given is wiped when the object goes.
#pragma once

#include <string>

#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Object.h"

namespace zem::delivery {

class CPasswordDecryptor : public com::Object<CPasswordDecryptor, IPasswordDecryptor> {
 public:
  HRESULT SetKey(const com::Bstr& key) override;
  HRESULT Encipher(const com::Bstr& clearText, com::Bstr* enciphered) override;
  HRESULT Decipher(const com::Bstr& enciphered, com::Bstr* clearText) override;

 protected:
  ~CPasswordDecryptor() override;

 private:
  std::string key_;
};

}  // namespace zem::delivery
