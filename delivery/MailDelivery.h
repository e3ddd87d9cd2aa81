// Send of the mail module: one spooled mail document to the recipients of its side file
// (<document>.info), over the mail account of the database. Conversations of the whole
// process run one at a time. Results: common/interfaces/SmtpUnit.h.
#pragma once

#include <string>

#include "platform/com/HResult.h"

namespace zem::delivery {

// document: the console path of the rendered document.
HRESULT SendMailDocument(const std::string& document, bool smsMode);

}  // namespace zem::delivery
