// The interpretation of template nodes until the template language is built: elements,
// their attributes and texts are copied as they stand (what the language does for plain
// elements such as head, style and link); other nodes are left out.
#include "reports/TemplateParser.h"

namespace zem::reports {

void XmlParser::InterpretNode(xmlNode* source, xmlNode* copy, xmlNode* parent) {
  if (copy == nullptr) return;
  const bool kept = source->type == XML_ELEMENT_NODE || source->type == XML_TEXT_NODE ||
                    source->type == XML_CDATA_SECTION_NODE;
  if (!kept || xmlAddChild(parent, copy) == nullptr) {
    xmlFreeNode(copy);
    return;
  }
  if (source->type != XML_ELEMENT_NODE) return;
  for (xmlNode* child = source->children; child != nullptr; child = child->next)
    InterpretNode(child, xmlDocCopyNode(child, copy->doc, 2), copy);
}

}  // namespace zem::reports
