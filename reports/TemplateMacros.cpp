// The macro step until the template language is built: the text is logged, the copy is
// used as it is.
#include <string>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/TemplateParser.h"

namespace zem::reports {

bool ApplyTemplateMacros(const std::string& macros, std::u16string_view copyPath) {
  const std::string path = zem::os::Utf16ToUtf8(copyPath);
  logMessage(LOG_PRI_INFO, "report: macro text not applied to %s (%zu bytes): no template language yet", path.c_str(),
             macros.size());
  return true;
}

}  // namespace zem::reports
