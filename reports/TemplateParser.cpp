/*
 * Gives the variable manager the address of the parser's own preference record, which is refilled
 * before the system variables are rebuilt.
 */
#include "reports/TemplateParser.h"

namespace zem::reports {

XmlParser::XmlParser() { variables_.SetPreferences(&preferences_); }

void XmlParser::SetPreferences(const UserPreferences& preferences) {
  preferences_ = preferences;
  variables_.SetSystemVariables();
}

}  // namespace zem::reports
