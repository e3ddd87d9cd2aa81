/*
 * Finds the style sheet that a data document names for a medium, runs it with libxslt and writes
 * the result as a UTF-16 file. TransformFile drives the steps: load the data, resolve the link,
 * apply the style sheet, correct the declaration, write. Files that the style sheet asks for pass
 * through ReportFolderConsolePath, reached from both the document loader and the security
 * callback. The loader is shared by the whole process and must be installed before a style sheet
 * is parsed. Each failing step ends the run with an empty path.
 */
#include "reports/TransformFile.h"

#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"
#include "reports/ReportFileNames.h"
#include "reports/ReportFolders.h"
#include "reports/ReportXml.h"
#include "reports/UnicodeFile.h"

namespace zem::reports {

namespace {

constexpr std::u16string_view kTransformFolder = u"\\Disk\\ZEM\\Tmp\\report";
constexpr const char* kUtf16Declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// The three deleters let unique_ptr release the libxslt objects on each early return.
struct StyleSheetFree {
  void operator()(xsltStylesheet* style) const noexcept { xsltFreeStylesheet(style); }
};
struct TransformContextFree {
  void operator()(xsltTransformContext* context) const noexcept { xsltFreeTransformContext(context); }
};
struct SecurityPrefsFree {
  void operator()(xsltSecurityPrefs* prefs) const noexcept { xsltFreeSecurityPrefs(prefs); }
};

// The console path of a file below the root, links resolved; empty when it lies outside
// the report folders.
std::u16string ReportFolderConsolePath(const char* file) {
  if (file == nullptr) return {};
  std::error_code ec;
  // Links and ".." are resolved before the comparison, so a link inside a report folder is judged
  // by where it leads. A missing tail of the path is accepted here.
  const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
  if (ec) return {};
  const std::filesystem::path root = std::filesystem::weakly_canonical(zem::os::Root(), ec);
  if (ec) return {};
  for (const char* folder : {"Disk/ZEM/Lib/report", "Disk/ZEM/Tmp/report"}) {
    const std::filesystem::path relative = real.lexically_relative(root / folder);
    // Comparing whole components keeps out a sibling such as "report2", which a plain text prefix
    // test would let in.
    if (relative.empty() || *relative.begin() == "..") continue;
    std::string console = "\\" + std::string(folder) + "/" + relative.generic_string();
    for (char& c : console)
      if (c == '/') c = '\\';
    return zem::os::Utf8ToUtf16(console);
  }
  return {};
}

// A libxslt security callback: 1 permits the read, 0 refuses it.
int AllowReportFolderRead(xsltSecurityPrefs*, xsltTransformContext*, const char* value) {
  const char* file = value;
  if (std::string_view(value).rfind("file://", 0) == 0) file = value + 7;
  if (!ReportFolderConsolePath(file).empty()) return 1;
  logMessage(LOG_PRI_WARNING, "report: a style sheet may not read %s", value);
  return 0;
}

// Documents and imported style sheets of a transformation: only in the report folders,
// parsed by the module's DOM rules.
xmlDoc* LoadReportFolderDocument(const xmlChar* uri, xmlDict*, int, void*, xsltLoadType) {
  const char* text = reinterpret_cast<const char*>(uri);
  if (text == nullptr) return nullptr;
  const char* file = std::string_view(text).rfind("file://", 0) == 0 ? text + 7 : text;
  if (std::string_view(file).find("://") != std::string_view::npos) return nullptr;
  // The folder check is needed here as well: imports and includes are loaded while the style sheet
  // is parsed, before the context with its security preferences exists.
  const std::u16string console = ReportFolderConsolePath(file);
  if (console.empty()) {
    logMessage(LOG_PRI_WARNING, "report: a style sheet may not read %s", text);
    return nullptr;
  }
  // libxslt takes over the document and frees it.
  return LoadXmlDocument(console).release();
}

void InitTransformsOnce() {
  // xsltSetLoaderFunc sets a process-wide hook, so it is installed once even when threads arrive
  // together.
  static std::once_flag once;
  std::call_once(once, [] { xsltSetLoaderFunc(LoadReportFolderDocument); });
}

std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> MakeSecurityPrefs() {
  std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> prefs(xsltNewSecurityPrefs());
  if (!prefs) return nullptr;
  // One failed setting discards the whole set, so a transformation never starts with only part of
  // the restrictions.
  const bool set = xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid) == 0 &&
                   xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid) == 0 &&
                   xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid) == 0 &&
                   xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid) == 0 &&
                   xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_FILE, AllowReportFolderRead) == 0;
  return set ? std::move(prefs) : nullptr;
}

// A leading XML declaration says UTF-16, as the file is.
std::u16string DeclaredUtf16(std::string output) {
  // Only a declaration at the very start is replaced, for example one with encoding="UTF-8";
  // output without one stays as it is.
  if (output.rfind("<?xml", 0) == 0) {
    const std::size_t end = output.find("?>");
    if (end != std::string::npos) output.replace(0, end + 2, kUtf16Declaration);
  }
  return zem::os::Utf8ToUtf16(output);
}

// The transformation's output as UTF-8 text; false when it fails.
bool ApplyStyleSheet(xmlDoc* data, const std::u16string& styleSheetPath, std::string* output) {
  XmlDocument styleDocument = LoadXmlDocument(styleSheetPath);
  if (!styleDocument) return false;
  std::unique_ptr<xsltStylesheet, StyleSheetFree> style(xsltParseStylesheetDoc(styleDocument.get()));
  // On this return styleDocument still owns the tree and frees it. Releasing it before the check
  // would leak it.
  if (!style) return false;
  styleDocument.release();  // the style sheet owns it now
  // The output is serialised as UTF-8 and becomes UTF-16 after, whatever xsl:output says.
  xmlFree(style->encoding);
  // The name must be allocated by libxml2, because xsltFreeStylesheet frees it together with the
  // style sheet.
  style->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  std::unique_ptr<xsltTransformContext, TransformContextFree> context(xsltNewTransformContext(style.get(), data));
  const auto prefs = MakeSecurityPrefs();
  if (!context || !prefs) {
    debugMessage(1, "\n\r!!!!!!! TransformFile->Create XML DOM FAILED!!!!!!!! ");
    return false;
  }
  // The restrictions must be attached before the style sheet runs; if that fails, it is not run at
  // all.
  if (xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return false;
  XmlDocument result(xsltApplyStylesheetUser(style.get(), data, nullptr, nullptr, nullptr, context.get()));
  // A result tree can exist even though the run reported an error or was stopped by xsl:message,
  // so the state is checked too.
  if (!result || context->state != XSLT_STATE_OK) return false;
  xmlChar* text = nullptr;
  int size = 0;
  if (xsltSaveResultToString(&text, &size, result.get(), style.get()) != 0) return false;
  // A transformation without output leaves text null; that counts as success with an empty string.
  output->assign(text != nullptr ? reinterpret_cast<const char*>(text) : "", text != nullptr ? size : 0);
  xmlFree(text);
  return true;
}

}  // namespace

std::u16string TransformFile(std::u16string_view dataPath, std::u16string_view style) {
  InitTransformsOnce();
  // A style name with a quotation mark would change the expression.
  if (style.find(u'\'') != std::u16string_view::npos) return {};
  const XmlDocument data = LoadXmlDocument(dataPath);
  if (!data) return {};
  xmlNode* link = nullptr;
  // For the style "print" this selects the xsl link below style[@media = 'print'].
  const std::u16string xpath = u"report/head/style[@media = '" + std::u16string(style) + u"']/link[@type='xsl']";
  if (FindUniqueNode(data.get(), xpath, &link) != 0) return {};
  const std::u16string styleSheet = ResolveFileUrl(GetAttribute(u"href", link));
  if (styleSheet.empty()) return {};
  std::string output;
  if (!ApplyStyleSheet(data.get(), styleSheet, &output)) return {};
  const std::u16string target = MakeOutputPath(dataPath, kTransformFolder, std::u16string(style) + u"_html", 0);
  // The declaration is corrected while the output is still UTF-8; WriteUnicodeFile then adds the
  // byte order mark.
  if (target.empty() || WriteUnicodeFile(DeclaredUtf16(std::move(output)), target) != 0) return {};
  return target;
}

}  // namespace zem::reports
