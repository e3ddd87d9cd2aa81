/*
 * Seals a clear password into its stored text and opens it again. Both directions derive the same
 * AES key, feed the "z1:" prefix to the cipher as additional authenticated data, and work on one
 * buffer of nonce, cipher text and tag. Enciphering fills that buffer and encodes it; deciphering
 * decodes and splits it, and hands out the clear text only once the tag has matched.
 */
#include "delivery/PasswordCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "common/PasswordKey.h"
#include "delivery/Base64Coder.h"

namespace zem::delivery {

namespace {

constexpr std::string_view kStoredPrefix = "z1:";
constexpr std::string_view kKeyLabel = "zem isp_passwd key v1:";
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The AES key of a key text, wiped when it goes.
struct DerivedKey {
  std::array<unsigned char, 32> bytes{};
  ~DerivedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Hashes label and key text together, so the AES key differs from a plain SHA-256 of the same
// text. The joined copy holds the key text and is therefore wiped whether or not the digest
// worked.
bool DeriveKey(std::string_view key, DerivedKey* out) {
  std::string material(kKeyLabel);
  material += key;
  unsigned int length = 0;
  const bool ok = EVP_Digest(material.data(), material.size(), out->bytes.data(), &length, EVP_sha256(), nullptr) == 1;
  OPENSSL_cleanse(material.data(), material.size());
  return ok && length == out->bytes.size();
}

}  // namespace

std::string EncipherPassword(std::string_view key, std::string_view clearText) {
  DerivedKey derived;
  if (!IsValidPasswordKey(key) || !DeriveKey(key, &derived)) return {};
  // GCM keeps the length of the text: a 5-byte password needs 12 + 5 + 16 = 33 bytes.
  std::string sealed(kNonceLength + clearText.size() + kTagLength, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  auto* body = nonce + kNonceLength;
  // A nonce used twice under one key breaks GCM, so without random bytes nothing is enciphered.
  if (RAND_bytes(nonce, static_cast<int>(kNonceLength)) != 1) return {};
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int tail = 0;
  // The order is fixed: key and nonce, then the prefix (null output marks it as additional data),
  // then the text, and the tag only after the final call. The second update overwrites length, so
  // the prefix does not shift the output position.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, derived.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kStoredPrefix.data()),
                        static_cast<int>(kStoredPrefix.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &length, reinterpret_cast<const unsigned char*>(clearText.data()),
                        static_cast<int>(clearText.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + length, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength), body + clearText.size()) == 1;
  if (!ok) return {};
  Base64Coder coder;
  return std::string(kStoredPrefix) + coder.Encode(sealed.data(), sealed.size());
}

bool DecipherPassword(std::string_view key, std::string_view stored, std::string* clearText) {
  // Emptied first, so that every early return leaves no old text behind.
  clearText->clear();
  DerivedKey derived;
  if (!IsValidPasswordKey(key) || stored.substr(0, kStoredPrefix.size()) != kStoredPrefix || !DeriveKey(key, &derived))
    return false;
  Base64Coder coder;
  const std::string& sealed = coder.DecodeString(stored.substr(kStoredPrefix.size()));
  // Exactly 28 bytes is an empty password; with fewer, the unsigned bodyLength below would wrap to
  // a huge value.
  if (sealed.size() < kNonceLength + kTagLength) return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const auto* body = nonce + kNonceLength;
  const std::size_t bodyLength = sealed.size() - kNonceLength - kTagLength;
  std::string clear(bodyLength, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int tail = 0;
  // A copy, because the control call takes a non-const pointer and the decoded text is const.
  std::array<unsigned char, kTagLength> tag{};
  std::copy(body + bodyLength, body + bodyLength + kTagLength, tag.begin());
  // The final call compares the tag, so it must be set before; until then the deciphered bytes are
  // unverified.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, derived.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kStoredPrefix.data()),
                        static_cast<int>(kStoredPrefix.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &length, body,
                        static_cast<int>(bodyLength)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + length, &tail) == 1;
  if (ok) clearText->assign(clear);
  // Wiped after a failure too, since the update may already have written clear bytes.
  OPENSSL_cleanse(clear.data(), clear.size());
  return ok;
}

}  // namespace zem::delivery
