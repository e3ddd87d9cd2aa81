// The mail account: the first row of tb_ispservice with isp_type 0 beside the site's
// sit_id, read through DataAccess.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace zem::delivery {

struct MailAccount {
  std::string server;
  std::uint16_t port = 25;
  bool authRequired = true;  // isp_authreq not beginning with "N"
  std::string user;
  std::string enciphered;  // isp_passwd as stored
  std::string siteId;
  std::string email;
};

// S_OK; 0x80040D07 when the database cannot be opened or queried, 0x80040D08 without the
// row interfaces, 0x80040D09 without a row.
HRESULT ReadMailAccount(MailAccount* out);

// The MAIL FROM address: a non-empty email as it is, else "Kelda_" + the site id (every
// character but letters, digits and "." as "_") + "@" + the domain.
std::string MakeSender(std::string_view siteId, std::string_view domain, std::string_view email);

}  // namespace zem::delivery
