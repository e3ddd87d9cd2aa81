/*
 * Builds a report's data file from a template and an XML text of parameters. CollectImportRows
 * walks the parsed elements in document order, and CollectOne turns those it knows into table
 * markup collected in an ImportContext. FillTemplate then copies the template with its markers
 * replaced by that markup and the time stamp. The context carries the version, the column count
 * and the open table from one element to the next, so the order of elements matters. Rows that
 * pass their size bound stop the import before the data file is written.
 */
#include "reports/ImportReportData.h"

#include <libxml/parser.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"

namespace zem::reports {
namespace {

constexpr std::size_t kMaxAttributeChars = 255;
constexpr std::size_t kMaxCellChars = 2048;
constexpr std::size_t kMaxTemplateBytes = 16 * 1024 * 1024;
constexpr std::string_view kDataMarker = "##IMPORTDATA##";
constexpr std::string_view kTimeStampMarker = "##IMPORTTIMESTAMP##";

// Goes over the input once, so the ampersand of an entity just written is not escaped in turn.
std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The attribute's value as the parser resolved it, cut to 255 characters; nullopt when
// the element has no such attribute.
std::optional<std::string> ImportAttribute(const xmlNode* node, const char* name) {
  // xmlGetProp hands over an allocated string, so it is copied into text before being freed here.
  // An attribute that is present but empty gives an empty string, not nullopt, and AddDataRow
  // treats the two differently.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text(zem::os::Utf8Prefix(reinterpret_cast<const char*>(value), kMaxAttributeChars));
  xmlFree(value);
  return text;
}

bool NameIs(const xmlNode* node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Appends a row while the rows stay within kMaxImportRowBytes.
void AddRow(ImportContext& context, std::string row) {
  if (context.tooLarge) return;
  // Comparing with the room left avoids a sum that could overflow. Once a row is refused, tooLarge
  // also keeps out later rows that would still fit, so the collected markup has no gap in its
  // middle.
  if (row.size() > kMaxImportRowBytes - context.rowBytes) {
    context.tooLarge = true;
    return;
  }
  context.rowBytes += row.size();
  context.rows.push_back(std::move(row));
}

std::string Cell(std::string_view text) {
  // The text is cut before it is escaped, so the cut cannot split an entity; the escaped cell may
  // be longer than kMaxCellChars.
  return "<tcell>" + EscapeXmlText(zem::os::Utf8Prefix(text, kMaxCellChars)) + "</tcell>";
}

void AddDataRow(const xmlNode* node, ImportContext& context) {
  const std::optional<std::string> label = ImportAttribute(node, "label");
  // Version 1 has two cells a row, label and value, and skips data without a label. Other versions
  // write a row even without one, and an empty label still takes up a cell.
  if (context.version == 1) {
    if (!label || label->empty()) return;
    const std::string value = ImportAttribute(node, "value").value_or("");
    AddRow(context, "<trow>" + Cell(*label) + Cell(value) + "</trow>");
    return;
  }
  AddRow(context, "<trow>");
  if (label) AddRow(context, Cell(*label));
  // The label counts as a column: with 3 columns a labelled row takes value1 and value2, an
  // unlabelled one value1 to value3. A missing value becomes an empty cell, which keeps later
  // cells in their columns.
  const int last = label ? context.columns - 1 : context.columns;
  // The column count comes from the parameters; a huge one ends the loop through tooLarge, as each
  // cell adds at least its tags to the row bytes.
  for (int i = 1; i <= last && !context.tooLarge; ++i) {
    const std::string name = "value" + std::to_string(i);
    AddRow(context, Cell(ImportAttribute(node, name.c_str()).value_or("")));
  }
  AddRow(context, "</trow>");
}

void CollectOne(const xmlNode* node, ImportContext& context) {
  if (NameIs(node, "report")) {
    const auto version = ImportAttribute(node, "version");
    if (version && !version->empty()) context.version = std::atoi(version->c_str());
  } else if (NameIs(node, "section")) {
    // A new section closes the table before it, and CollectFromText closes the last one. A section
    // without a columns attribute keeps the count set earlier.
    if (context.tableOpen) AddRow(context, "</table>");
    context.tableOpen = true;
    AddRow(context, "<table format='normal'>");
    const auto columns = ImportAttribute(node, "columns");
    if (columns && !columns->empty()) context.columns = std::atoi(columns->c_str());
  } else if (NameIs(node, "data")) {
    AddDataRow(node, context);
  } else if (NameIs(node, "timestamp")) {
    const auto value = ImportAttribute(node, "value");
    if (value && !value->empty()) context.timeStamp = EscapeXmlText(*value);
  }
}

struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};

// S_OK with the rows collected, S_FALSE when the text is not well-formed, E_OUTOFMEMORY
// when the rows would pass their bound.
HRESULT CollectFromText(std::string_view parameters, ImportContext& context) {
  // No network, no DTD, no entity expansion beyond the predefined ones.
  std::unique_ptr<xmlDoc, XmlDocFree> document(
      xmlReadMemory(parameters.data(), static_cast<int>(parameters.size()), "parameters.xml", "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!document) return S_FALSE;
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (root) CollectImportRows(root, context);
  if (context.tableOpen) AddRow(context, "</table>");
  return context.tooLarge ? E_OUTOFMEMORY : S_OK;
}

// Inserted text is not searched again, so a marker inside a cell value stays as it is. A "##" that
// starts no marker is copied one character at a time, so a marker right after an extra "#" is
// still found.
std::string FillTemplate(std::string_view source, const ImportContext& context) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size();) {
    if (source.compare(i, 2, "##") == 0) {
      if (source.compare(i, kTimeStampMarker.size(), kTimeStampMarker) == 0) {
        out += context.timeStamp;
        i += kTimeStampMarker.size();
        continue;
      }
      if (source.compare(i, kDataMarker.size(), kDataMarker) == 0) {
        for (const std::string& row : context.rows) out += row;
        i += kDataMarker.size();
        continue;
      }
    }
    out += source[i++];
  }
  return out;
}

}  // namespace

// The element comes before its children, so a report's version and a section's columns are in
// force for the data nested in them.
void CollectImportRows(const xmlNode* node, ImportContext& context) {
  if (!node || node->type != XML_ELEMENT_NODE || context.tooLarge) return;
  CollectOne(node, context);
  for (const xmlNode* child = node->children; child; child = child->next) CollectImportRows(child, context);
}

HRESULT ImportReportData(std::string_view templatePath, std::string_view dataPath, std::string_view parameters) {
  // Refuses ".." anywhere in either path, even within a file name such as "a..b".
  if (templatePath.find("..") != std::string_view::npos || dataPath.find("..") != std::string_view::npos) {
    logMessage(LOG_PRI_WARNING, "report: import refused for a path with \"..\"");
    return E_INVALIDARG;
  }
  ImportContext context;
  const HRESULT parsed = CollectFromText(parameters, context);
  // S_FALSE is not a failure to FAILED: for text that is not well-formed the data file is still
  // made, with no rows, and the caller gets S_FALSE back.
  if (FAILED(parsed)) {
    logMessage(LOG_PRI_WARNING, "report: import refused: its rows pass %zu bytes", kMaxImportRowBytes);
    return parsed;
  }
  const std::u16string data = zem::os::Utf8ToUtf16(dataPath);
  const std::optional<std::string> source = ReadConsoleFile(zem::os::Utf8ToUtf16(templatePath), kMaxTemplateBytes);
  // Without a template the data file is still made, empty.
  ReplaceConsoleFile(data, source ? FillTemplate(*source, context) : std::string());
  return parsed;
}

}  // namespace zem::reports
