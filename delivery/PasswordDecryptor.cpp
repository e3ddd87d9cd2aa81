/*
 * Keeps one key text in the object and runs the cipher functions with it, turning their results
 * into HRESULTs. SetKey has to succeed before Encipher or Decipher can work.
 */
#include "delivery/PasswordDecryptor.h"

#include "common/PasswordKey.h"
#include "delivery/PasswordCipher.h"

namespace zem::delivery {

CPasswordDecryptor::~CPasswordDecryptor() { WipeSecret(key_); }

HRESULT CPasswordDecryptor::SetKey(const com::Bstr& key) {
  // Wiped before the check, so a refused new key does not leave the old one in use.
  WipeSecret(key_);
  if (!IsValidPasswordKey(key.view())) return E_INVALIDARG;
  key_.assign(key.view());
  return S_OK;
}

HRESULT CPasswordDecryptor::Encipher(const com::Bstr& clearText, com::Bstr* enciphered) {
  if (!enciphered) return E_POINTER;
  *enciphered = com::Bstr();
  if (key_.empty()) return E_UNEXPECTED;
  std::string stored = EncipherPassword(key_, clearText.view());
  // Empty can only mean failure: even an empty password yields the prefix.
  if (stored.empty()) return E_FAIL;
  *enciphered = com::Bstr(std::move(stored));
  return S_OK;
}

HRESULT CPasswordDecryptor::Decipher(const com::Bstr& enciphered, com::Bstr* clearText) {
  if (!clearText) return E_POINTER;
  *clearText = com::Bstr();
  if (key_.empty()) return E_UNEXPECTED;
  std::string clear;
  if (!DecipherPassword(key_, enciphered.view(), &clear)) return E_ACCESSDENIED;
  *clearText = com::Bstr(clear);
  WipeSecret(clear);
  return S_OK;
}

}  // namespace zem::delivery
