// The description of an SMTP reply by its code, for SMTP::ErrorText.
#pragma once

#include <string>
#include <string_view>

namespace zem::delivery {

// A reply shorter than 3 characters is its own description; a code of the table gives
// its text; any other "No Error Number is matched with ".
std::string SmtpReplyDescription(std::string_view reply);

}  // namespace zem::delivery
