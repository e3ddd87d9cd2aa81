/*
 * Wraps libxml2 so that callers deal in UTF-16 texts and 0 or 1 results, while the tree itself
 * stays in UTF-8. A document is read whole into memory, parsed with external entities neutralized,
 * and stripped of blank texts before a caller sees it. Attribute calls share one lookup by
 * qualified name, and both node searches share one XPath evaluation. Saving builds the complete
 * text in memory and then replaces the file. Nodes belong to their document once linked; until
 * then the caller must link or free them.
 */
#include "reports/ReportXml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"

namespace zem::reports {

namespace {

// Larger documents than this are not report documents.
constexpr std::size_t kMaxXmlDocumentBytes = 64u << 20;

// Borrows the string's buffer, so the pointer is good only while that string lives unchanged.
const xmlChar* Xml(const std::string& utf8) { return reinterpret_cast<const xmlChar*>(utf8.c_str()); }

std::string Utf8(std::u16string_view text) { return zem::os::Utf16ToUtf8(text); }

// Takes over a text that libxml2 allocated.
std::u16string TakeXmlText(xmlChar* text) {
  // libxml2 returns null for no text, which becomes an empty string here. Other texts are copied
  // and then freed with libxml2's own xmlFree.
  if (text == nullptr) return {};
  std::u16string out = zem::os::Utf8ToUtf16(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return out;
}

// Parser set-up touches global state of libxml2, so call_once keeps threads that load their first
// documents together from running it twice.
void InitXmlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The name an attribute is asked for by: "prefix:name" when it is in a namespace.
bool HasQualifiedName(const xmlAttr* attribute, const std::string& name) {
  const std::string local = reinterpret_cast<const char*>(attribute->name);
  // An attribute without a prefix matches by its local name alone. With the prefix "xlink" and the
  // local name "href", only "xlink:href" matches, not "href".
  if (attribute->ns == nullptr || attribute->ns->prefix == nullptr) return local == name;
  return reinterpret_cast<const char*>(attribute->ns->prefix) + (":" + local) == name;
}

xmlAttr* FindAttribute(const xmlNode* node, const std::string& name) {
  // Only element nodes have a properties list; other node types must not be read through that
  // field.
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->type == XML_ATTRIBUTE_NODE && HasQualifiedName(a, name)) return a;
  }
  return nullptr;
}

// The value goes in as one text node, taken literally ('&' is not an entity reference).
bool SetAttributeText(xmlAttr* attribute, const std::string& value) {
  xmlNode* text = xmlNewDocText(attribute->doc, Xml(value));
  // The new text exists before the old value is freed, so a failed allocation leaves the attribute
  // as it was.
  if (text == nullptr) return false;
  if (attribute->children != nullptr) xmlFreeNodeList(attribute->children);
  text->parent = reinterpret_cast<xmlNode*>(attribute);
  attribute->children = text;
  attribute->last = text;
  return true;
}

void LowerInPlace(std::u16string* text) {
  for (char16_t& c : *text) c = zem::os::AsciiLower(c);
}

// Swallows XPath errors, which libxml2 would otherwise print to standard error; callers see only
// the result 1.
void IgnoreXPathError(void*, xmlError*) {}

// The first error of a parse: it names the fault, the later ones its consequences.
struct FirstParserError {
  bool seen = false;
  int line = 0;
  std::string message;
};

void KeepFirstParserError(void* data, xmlError* error) {
  // libxml2 passes the parser context as data, and LoadXmlDocument has hung its FirstParserError
  // on the context's _private field. That keeps the record per parse, with no global state between
  // threads.
  auto* parser = static_cast<xmlParserCtxt*>(data);
  auto* first = parser != nullptr ? static_cast<FirstParserError*>(parser->_private) : nullptr;
  // Warnings lie below XML_ERR_ERROR and are passed over, so that they cannot take the place of
  // the real error.
  if (first == nullptr || first->seen || error == nullptr || error->level < XML_ERR_ERROR) return;
  first->seen = true;
  first->line = error->line;
  first->message = error->message != nullptr ? error->message : "not well-formed";
  // libxml2 ends its messages with a line break, which would split the log record.
  while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == '\r')) {
    first->message.pop_back();
  }
}

// An external entity (a file or URL behind a name) is declared as an empty internal one,
// so that no reference can make the parser load anything.
void DeclareInternalEntityOnly(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                               const xmlChar* systemId, xmlChar* content) {
  // Not const because the SAX call takes a writable pointer.
  static xmlChar empty[] = "";
  if (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY ||
      type == XML_INTERNAL_PREDEFINED_ENTITY) {
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
  } else if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
    // The name is kept and both ids are dropped. A reference to it thus finds a declared entity,
    // where an undeclared one could fail the parse.
    xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, empty);
  } else if (type == XML_EXTERNAL_PARAMETER_ENTITY) {
    xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, empty);
  }
}

bool IsBlankText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  // A text without content counts as blank too. CDATA sections have another node type and stay.
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  return true;
}

// Where white space is the content: xml:space="preserve" and an XSLT text element.
bool KeepsBlankTexts(const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE) return false;
  // Compared by namespace URI, so the prefix chosen in the document does not matter.
  if (node->ns != nullptr && node->ns->href != nullptr &&
      xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/XSL/Transform")) &&
      xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>("text")))
    return true;
  // libxml2 looks upwards from the node, so a "preserve" set on an ancestor counts as well.
  return xmlNodeGetSpacePreserve(node) == 1;
}

// The DOM's default: text nodes of white space only do not stay in a loaded document.
void DropBlankTexts(xmlNode* node) {
  // The document node also comes through here; it is not an element, so its children are examined.
  // For an element that keeps blanks the whole subtree is left alone.
  if (KeepsBlankTexts(node)) return;
  for (xmlNode* child = node->children; child != nullptr;) {
    // Taken before the child may be freed.
    xmlNode* next = child->next;
    if (IsBlankText(child)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankTexts(child);
    }
    child = next;
  }
}

// Both FindUniqueNode forms end here. No namespace prefixes are registered, so "//x:row" fails to
// evaluate and gives 1, and an unprefixed name matches only elements in no namespace.
int SelectUnique(xmlDoc* document, xmlNode* context, std::u16string_view xpath, xmlNode** found) {
  if (document == nullptr || found == nullptr || xpath.empty()) return 1;
  xmlXPathContext* ctx = xmlXPathNewContext(document);
  if (ctx == nullptr) return 1;
  ctx->error = IgnoreXPathError;  // a malformed expression is a failure result, not output
  // A relative expression starts at the context node, the document itself by default.
  ctx->node = context != nullptr ? context : reinterpret_cast<xmlNode*>(document);
  const std::string expression = Utf8(xpath);
  xmlXPathObject* result = xmlXPathEvalExpression(Xml(expression), ctx);
  int r = 1;
  // Anything but a node set of exactly one is a failure: two matching rows, no match (the set may
  // be null) and an expression such as "count(//row)", whose result is a number.
  if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr &&
      result->nodesetval->nodeNr == 1) {
    *found = result->nodesetval->nodeTab[0];
    r = 0;
  }
  // Frees the result list, not the document's elements and attributes in it, so *found stays
  // usable as long as the document does. A null result is accepted.
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return r;
}

}  // namespace

// Returns the parsed tree, owned by the caller, or null after one log record. The parser gets
// bytes that were already read, so the size limit applies before any parsing.
XmlDocument LoadXmlDocument(std::u16string_view consolePath) {
  InitXmlOnce();
  const std::string shownPath = Utf8(consolePath);
  const auto file = MapReportPath(consolePath);
  const std::optional<std::string> content = file ? ReadConsoleFile(consolePath, kMaxXmlDocumentBytes) : std::nullopt;
  if (!content) {
    logMessage(LOG_PRI_ERR, "report: cannot read the XML file %s", shownPath.c_str());
    return nullptr;
  }
  xmlParserCtxt* parser = xmlNewParserCtxt();
  if (parser == nullptr) {
    logMessage(LOG_PRI_ERR, "report: no XML parser for %s", shownPath.c_str());
    return nullptr;
  }
  // Errors go to this parse only, never to the process's standard error.
  FirstParserError firstError;
  parser->_private = &firstError;
  parser->sax->serror = KeepFirstParserError;
  parser->sax->entityDecl = DeclareInternalEntityOnly;
  // The size limit of 64 MiB makes the cast to int lossless. The file name only labels the
  // document; the parser does not open it.
  XmlDocument document(xmlCtxtReadMemory(parser, content->data(), static_cast<int>(content->size()),
                                         file->c_str(), nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (document == nullptr || !parser->wellFormed) {
    // Covers a failure for which no error was recorded; the line is then logged as 0.
    if (!firstError.seen) firstError.message = "not well-formed";
    logMessage(LOG_PRI_ERR, "report: XML file %s, line %d: %s", shownPath.c_str(), firstError.line,
               firstError.message.c_str());
    document.reset();
  }
  // The tree is independent of the context and outlives it. The context goes before firstError, to
  // which its _private points.
  xmlFreeParserCtxt(parser);
  if (document) DropBlankTexts(reinterpret_cast<xmlNode*>(document.get()));
  return document;
}

// An absent attribute and one with an empty value both give an empty text; SetNodeAttribute relies
// on that.
std::u16string GetAttribute(std::u16string_view name, const xmlNode* node) {
  xmlAttr* attribute = FindAttribute(node, Utf8(name));
  if (attribute == nullptr) return {};
  return TakeXmlText(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
}

// Only the requested name is lowered. Names in the document keep their case, so asking for "NAME"
// finds "name" but not "Name".
std::u16string GetAttributeLower(std::u16string* name, const xmlNode* node) {
  if (name == nullptr) return {};
  LowerInPlace(name);
  return GetAttribute(*name, node);
}

int SetExistingAttribute(xmlNode* node, std::u16string_view name, std::u16string_view value) {
  xmlAttr* attribute = FindAttribute(node, Utf8(name));
  if (attribute == nullptr) return 1;
  return SetAttributeText(attribute, Utf8(value)) ? 0 : 1;
}

int SetNodeAttribute(xmlDoc* document, xmlNode* node, std::u16string* name, std::u16string_view value) {
  if (document == nullptr || node == nullptr || name == nullptr || node->type != XML_ELEMENT_NODE) return 1;
  // This call also lowers *name in place, and the steps below use it in that form. An attribute
  // with an empty value takes the creating path, like a missing one.
  if (!GetAttributeLower(name, node).empty()) return SetExistingAttribute(node, *name, value);
  xmlNode* created = nullptr;
  if (CreateXmlNode(document, &created, *name, XML_ATTRIBUTE_NODE) != 0) return 1;
  xmlAttr* attribute = reinterpret_cast<xmlAttr*>(created);
  if (!SetAttributeText(attribute, Utf8(value))) {
    // Still unlinked, so no document would free it.
    xmlFreeProp(attribute);
    return 1;
  }
  // Added to the element's attributes, in place of one of the same name (with no value).
  if (xmlAddChild(node, created) == nullptr) {
    xmlFreeProp(attribute);
    return 1;
  }
  return 0;
}

int CreateXmlNode(xmlDoc* document, xmlNode** created, std::u16string_view name, xmlElementType type) {
  if (document == nullptr || created == nullptr) return 1;
  const std::string utf8 = Utf8(name);
  xmlNode* node = nullptr;
  switch (type) {
    case XML_ELEMENT_NODE:
      // 0 from xmlValidateName means valid. The second argument forbids surrounding blanks, so "
      // row" is refused.
      if (name.empty() || xmlValidateName(Xml(utf8), 0) != 0) return 1;
      node = xmlNewDocNode(document, nullptr, Xml(utf8), nullptr);
      break;
    case XML_ATTRIBUTE_NODE:
      if (name.empty() || xmlValidateName(Xml(utf8), 0) != 0) return 1;
      // A name with a colon is valid but is not split: "a:b" becomes the plain name of an
      // attribute without a namespace, and FindAttribute finds it again by that whole name.
      node = reinterpret_cast<xmlNode*>(xmlNewDocProp(document, Xml(utf8), nullptr));
      break;
    case XML_TEXT_NODE:
      node = xmlNewDocText(document, reinterpret_cast<const xmlChar*>(""));
      break;
    case XML_CDATA_SECTION_NODE:
      node = xmlNewCDataBlock(document, reinterpret_cast<const xmlChar*>(""), 0);
      break;
    case XML_COMMENT_NODE:
      node = xmlNewDocComment(document, reinterpret_cast<const xmlChar*>(""));
      break;
    default:
      return 1;
  }
  if (node == nullptr) return 1;
  *created = node;
  return 0;
}

int FindUniqueNode(xmlDoc* document, std::u16string_view xpath, xmlNode** found) {
  return SelectUnique(document, nullptr, xpath, found);
}

int FindUniqueNode(xmlNode* context, std::u16string_view xpath, xmlNode** found) {
  // Checked here because the document is taken from the node before SelectUnique can test
  // anything.
  if (context == nullptr) return 1;
  return SelectUnique(context->doc, context, xpath, found);
}

int SaveXmlDocument(xmlDoc* document, std::u16string_view consolePath) {
  if (document == nullptr) return 1;
  xmlBuffer* buffer = xmlBufferCreate();
  if (buffer == nullptr) return 1;
  xmlSaveCtxt* saver = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  bool saved = saver != nullptr && xmlSaveDoc(saver, document) >= 0;
  // Closing flushes the rest into the buffer, so it comes before the buffer is read, and its
  // result counts too. It stands first in the expression so that the saver is closed even after a
  // failed save.
  if (saver != nullptr) saved = xmlSaveClose(saver) >= 0 && saved;
  std::string_view text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                        static_cast<std::size_t>(xmlBufferLength(buffer)));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);  // the document ends with its root
  // text points into the buffer, which is therefore freed only afterwards. After a failed save the
  // file is not touched.
  saved = saved && ReplaceConsoleFile(consolePath, text);
  xmlBufferFree(buffer);
  return saved ? 0 : 1;
}

}  // namespace zem::reports
