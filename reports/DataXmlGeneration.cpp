/*
 * Produces a data XML file from a numbered template. A parser is first loaded with the
 * preferences, parameters and macros; the template is then found, rewritten in a temporary copy if
 * there are macros, and loaded. The children of its root are interpreted one after another into a
 * new document, which is saved under a name made of template, time and language. A failing step
 * ends the run with an empty path.
 */
#include "reports/DataXmlGeneration.h"

#include <cstdio>

#include "platform/log/Log.h"
#include "platform/os/Tick.h"
#include "platform/os/Utf8.h"
#include "reports/ReportFileNames.h"
#include "reports/ReportFolders.h"
#include "reports/ReportParameters.h"
#include "reports/ReportXml.h"
#include "reports/SpoolFiles.h"
#include "reports/TemplateParser.h"

namespace zem::reports {

namespace {

// The macro copy of a template, removed when the generation ends.
class MacroCopy {
 public:
  // An empty path means that no copy was completed, so there is nothing to delete.
  ~MacroCopy() {
    if (!path_.empty()) DeleteSpoolFile(path_);
  }
  bool Make(const std::string& templatePath, const std::string& templateName) {
    char tick[16];
    std::snprintf(tick, sizeof tick, "%d", static_cast<int>(zem::os::GetTickCount()));
    // The tick count tells the copies of one template apart: "000000012.xml" at tick 5000 is
    // copied to "000000012.xml-5000.xml".
    const std::string path = std::string(kReportTmpFolder) + "\\" + templateName + "-" + tick + ".xml";
    if (!MakeSpoolFolder(kReportTmpFolder) || !CopySpoolFile(templatePath, path)) return false;
    // Stored only after the copy succeeded, since the destructor deletes whatever is named here.
    path_ = path;
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The output document: a root of the template root's name without attributes, and each
// child of the template root interpreted into it.
XmlDocument InterpretTemplate(xmlDoc* templateDocument, XmlParser& parser) {
  XmlDocument output(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!output) return nullptr;
  const xmlNode* templateRoot = xmlDocGetRootElement(templateDocument);
  // A template without a root element is no failure: the output document is returned without a
  // root.
  if (templateRoot == nullptr) return output;
  xmlNode* root = xmlNewDocNode(output.get(), nullptr, templateRoot->name, nullptr);
  if (root == nullptr) return nullptr;
  // From here the document owns the root and frees it with itself.
  xmlDocSetRootElement(output.get(), root);
  // The 2 makes libxml2 copy a node with its attributes but without its children, so descending
  // into them is left to the parser, and the template's own nodes are not moved.
  for (xmlNode* child = templateRoot->children; child != nullptr; child = child->next)
    parser.InterpretNode(child, xmlDocCopyNode(child, output.get(), 2), root);
  return output;
}

}  // namespace

std::string TemplateFileName(std::int32_t templateNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "%09ld.xml", static_cast<long>(templateNumber));
  return name;
}

std::string GenerateDataXml(const PrinterArea& area, std::int32_t templateNumber, const UserPreferences& preferences,
                            const std::vector<com::Variant>& arguments) {
  XmlParser parser;
  parser.SetPreferences(preferences);
  if (!CollectReportParameters(arguments, &parser.Parameters())) return {};
  const std::string templateName = TemplateFileName(templateNumber);
  // Has to precede the building of the data path, whose last part is read back through
  // ReportLanguage().
  if (!SetReportLanguage(preferences.language)) {
    logMessage(LOG_PRI_WARNING, "report: a report language of %zu characters is refused", preferences.language.size());
    return {};
  }
  parser.SetMacros(area.macros);
  std::u16string found;
  if (FindTemplateFile(zem::os::Utf8ToUtf16(templateName), &found) != 0) return {};
  std::string templatePath = zem::os::Utf16ToUtf8(found);
  // Declared at function level so that the copy outlives the loading below and is removed on each
  // return.
  MacroCopy macroCopy;
  // Macros are applied to the copy only, so the stored template keeps its text for the next
  // report.
  if (!parser.Macros().empty()) {
    if (!macroCopy.Make(templatePath, templateName) || !ApplyTemplateMacros(parser.Macros(),
                                                                            zem::os::Utf8ToUtf16(macroCopy.path())))
      return {};
    templatePath = macroCopy.path();
  }
  const XmlDocument templateDocument = LoadXmlDocument(zem::os::Utf8ToUtf16(templatePath));
  if (!templateDocument) return {};
  const XmlDocument output = InterpretTemplate(templateDocument.get(), parser);
  // Comes before the test of the output, so the temporary variables are cleared after a failed
  // interpretation as well.
  parser.ClearTemporaryVariables();
  if (!output) return {};
  // Cut at the first point: "000000012.xml" gives "000000012".
  const std::string base = templateName.substr(0, templateName.find('.'));
  const std::string dataPath = std::string(kReportDataFolder) + "\\" + base + "-" +
                               zem::os::Utf16ToUtf8(MakeTimeStamp()) + "-" +
                               zem::os::Utf16ToUtf8(ReportLanguage()) + ".xml";
  if (!MakeSpoolFolder(kReportDataFolder) || SaveXmlDocument(output.get(), zem::os::Utf8ToUtf16(dataPath)) != 0)
    return {};
  return dataPath;
}

}  // namespace zem::reports
