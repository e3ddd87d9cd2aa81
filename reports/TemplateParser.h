// The template interpreter of one data XML generation: the request's numbered
// parameters, the user's preference record, the macro text, the run's variables and its
// temporary variables.
//
// The template language's elements are interpreted by InterpretNode
// (TemplateInterpretation.cpp) and the macro markers replaced by ApplyTemplateMacros
// (TemplateMacros.cpp): the two seams of the template language. Until it is built they
// copy elements, attributes and texts as they stand, and a set macro text is logged and
// not applied.
#pragma once

#include <libxml/tree.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"
#include "reports/UserPreferences.h"
#include "reports/VariableManager.h"

namespace zem::reports {

class XmlParser {
 public:
  XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Keeps a copy of the record and rebuilds the system variables from it.
  void SetPreferences(const UserPreferences& preferences);
  const UserPreferences& Preferences() const { return preferences_; }
  // %1 is the first entry.
  std::vector<com::Variant>& Parameters() { return parameters_; }
  void SetMacros(std::string macros) { macros_ = std::move(macros); }
  const std::string& Macros() const { return macros_; }
  VariableManager& Variables() { return variables_; }

  // Interprets the template node into the output: copy is its shallow copy in the output
  // document, not yet linked; the result goes below parent. Takes over copy.
  void InterpretNode(xmlNode* source, xmlNode* copy, xmlNode* parent);
  void ClearTemporaryVariables() { temporaries_.clear(); }

 private:
  UserPreferences preferences_;
  std::vector<com::Variant> parameters_;
  std::string macros_;
  VariableManager variables_;
  std::map<std::u16string, std::u16string> temporaries_;
};

// Replaces the macro markers of the template copy at copyPath by the macro text: true
// when the copy may be used.
bool ApplyTemplateMacros(const std::string& macros, std::u16string_view copyPath);

}  // namespace zem::reports
