/*
 * Gathers a report's parameters in a local vector and hands it over only once both limits hold.
 * Values before the last argument are copied with their types, then the words of a final text
 * follow, so numbering keeps the order of the request.
 */
#include "reports/ReportParameters.h"

#include <string>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"

namespace zem::reports {

namespace {

// The words of a parameter text, in order; false for a word that is too long.
bool SplitParameterWords(const std::string& text, std::vector<std::u16string>* words) {
  // Splitting works on UTF-16 units, so the length limit counts those and not UTF-8 bytes; a
  // character outside the basic plane counts as two.
  const std::u16string units = zem::os::Utf8ToUtf16(text);
  std::u16string word;
  bool quoted = false;
  const auto finish = [&] {
    if (word.empty()) return true;
    if (word.size() > kMaxParameterWordChars) return false;
    words->push_back(std::move(word));
    word.clear();
    return true;
  };
  // A quotation mark does not end a word: a 'b c'd gives "a" and "b cd". Repeated blanks and an
  // empty pair of marks add nothing.
  for (char16_t c : units) {
    if (c == u'\'') {
      quoted = !quoted;
    } else if (c == u' ' && !quoted) {
      if (!finish()) return false;
    } else {
      word.push_back(c);
    }
  }
  // The last word has no blank after it and is closed here; an unclosed quotation runs to the end
  // of the text.
  return finish();
}

}  // namespace

bool CollectReportParameters(const std::vector<com::Variant>& arguments, std::vector<com::Variant>* parameters) {
  std::vector<com::Variant> collected;
  // Written as i + 1 because size() - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
    if (!arguments[i].IsEmpty()) collected.push_back(arguments[i]);
  if (!arguments.empty() && arguments.back().vt() == VT_BSTR) {
    std::vector<std::u16string> words;
    if (!SplitParameterWords(arguments.back().bstr().str(), &words)) {
      logMessage(LOG_PRI_WARNING, "report: a parameter word longer than %zu characters; request refused",
                 kMaxParameterWordChars);
      return false;
    }
    for (const std::u16string& word : words) collected.emplace_back(com::Bstr(zem::os::Utf16ToUtf8(word)));
  }
  if (collected.size() > kMaxReportParameters) {
    logMessage(LOG_PRI_WARNING, "report: %zu parameters, at most %zu are taken; request refused", collected.size(),
               kMaxReportParameters);
    return false;
  }
  *parameters = std::move(collected);
  return true;
}

}  // namespace zem::reports
