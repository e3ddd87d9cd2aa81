/*
 * Replaces a server's reply by a fixed sentence chosen by its first three characters; the server's
 * own wording is dropped.
 */
#include "delivery/SmtpErrorText.h"

#include <array>
#include <utility>

namespace zem::delivery {

namespace {

// Searched from the top, and no code occurs twice, so the order has no effect. The count is part
// of the type: an added entry does not compile until 22 is raised.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kSmtpReplyTexts{{
    {"211", "System status or system help reply"},
    {"214", "Help Message"},
    {"220", "Service is ready"},
    {"221", "Service closing transmission channel"},
    {"250", "Requested mail action okay, completed"},
    {"251", "user not local: will forward to forward path"},
    {"354", "Start mail input; end with <CRLF>.<CRLF>"},
    {"421", "<domain> Service not available, closing transmission channel"},
    {"252", "Cannot VRFY user, but will accept message and attempt delivery"},
    {"450", "Requested mail action not taken: mailbox unavailable (e.g., mailbox busy)"},
    {"550", "Requested action not taken: mailbox unavailable"},
    {"451", "Requested action aborted: error in processing"},
    {"551", "User not local; please try <forward-path>"},
    {"452", "Requested action not taken: insufficient system storage"},
    {"552", "Requested mail action aborted: exceeded storage allocation"},
    {"553", "Requested action not taken: mailbox name not allowed (e.g., mailbox syntax incorrect)"},
    {"554", "Transaction failed"},
    {"500", "Syntax error, command unrecognized"},
    {"501", "Syntax error in parameters or arguments"},
    {"502", "Command not implemented"},
    {"503", "Bad sequence of commands"},
    {"504", "Command parameter not implemented"},
}};

}  // namespace

// "550 no such user" gives "Requested action not taken: mailbox unavailable". "535 ..." is not in
// the table and gets the fallback.
std::string SmtpReplyDescription(std::string_view reply) {
  // An empty reply therefore gives an empty description, and the substr below has three characters
  // to compare.
  if (reply.size() < 3) return std::string(reply);
  for (const auto& [code, text] : kSmtpReplyTexts)
    if (reply.substr(0, 3) == code) return std::string(text);
  return "No Error Number is matched with ";
}

}  // namespace zem::delivery
