// The cipher of the stored account passwords (isp_passwd): AES-256-GCM under a key
// derived from the installation's key text (SHA-256 of a fixed label and the text), a
// fresh 12-byte nonce per text. Stored form: "z1:" + base64(nonce, cipher text, 16-byte
// tag). Keys: common/PasswordKey.h. A text enciphered under another key, changed, or not of this form is refused.
#pragma once

#include <string>
#include <string_view>

namespace zem::delivery {

// The stored form; "" when the key is not valid or the cipher failed.
std::string EncipherPassword(std::string_view key, std::string_view clearText);
// False when the text is refused; *clearText is then empty.
bool DecipherPassword(std::string_view key, std::string_view stored, std::string* clearText);

}  // namespace zem::delivery
