// XML routines of the report module over libxml2: loading and saving documents, reading
// and setting attributes, creating nodes and selecting one node by XPath. Names, values
// and paths are UTF-16 texts; paths are console paths (ConsoleFile.h).
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace zem::reports {

struct XmlDocumentFree {
  void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentFree>;

// The DOM rules of every document the module loads and saves, kept here only: a load
// reads no network, no external DTD and no external entity (such an entity is not even
// declared), and drops the text nodes of white space only; a save writes UTF-8 without
// an XML declaration.
//
// Parses the file by those rules. A file that cannot be read or parsed gives null and one
// log record with the parser's message.
XmlDocument LoadXmlDocument(std::u16string_view consolePath);

// The value of the node's attribute of exactly that name ("prefix:name" for one in a
// namespace); empty when it has none or node is not an element.
std::u16string GetAttribute(std::u16string_view name, const xmlNode* node);
// As GetAttribute, after turning *name to lower case (A-Z) in place; empty for a null name.
std::u16string GetAttributeLower(std::u16string* name, const xmlNode* node);

// Sets the attribute named by *name turned to lower case: the existing one when it has a
// non-empty value, else a new attribute node (CreateXmlNode) that replaces any of that
// name. 0, or 1 for a null argument, a node that is not an element or an invalid name.
int SetNodeAttribute(xmlDoc* document, xmlNode* node, std::u16string* name, std::u16string_view value);
// Sets the value of the node's existing attribute of exactly that name: 0, else 1.
int SetExistingAttribute(xmlNode* node, std::u16string_view name, std::u16string_view value);

// A new node of the document, not yet linked into it (the caller links or frees it):
// an element or attribute of that name (a valid XML name), or an empty text, CDATA section
// or comment (the name is not used). 0 with *created set, else 1.
int CreateXmlNode(xmlDoc* document, xmlNode** created, std::u16string_view name, xmlElementType type);

// The one node that the XPath selects from the document (or from the node): 0 with *found
// set when exactly one node matches, else 1 (*found untouched).
int FindUniqueNode(xmlDoc* document, std::u16string_view xpath, xmlNode** found);
int FindUniqueNode(xmlNode* context, std::u16string_view xpath, xmlNode** found);

// Writes the document as UTF-8 without a declaration in place of the file as one step:
// 0, else 1.
int SaveXmlDocument(xmlDoc* document, std::u16string_view consolePath);

}  // namespace zem::reports
