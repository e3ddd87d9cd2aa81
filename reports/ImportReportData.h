// Fills a report template with the data a client sends along with IReport::RequestXML:
// the client's XML text becomes table rows and a time stamp in place of the template's
// markers "##IMPORTDATA##" and "##IMPORTTIMESTAMP##".
//
// Parameters: elements at any depth: report (version), section (columns; opens a table),
// data (label, value / value1, value2, ...: one row), timestamp (value). Every text put
// into the data file is escaped for XML (& < > ' "), so values cannot add markup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "platform/com/HResult.h"

namespace zem::reports {

struct ImportContext {
  std::int32_t version = 1;
  std::int32_t columns = 2;
  bool tableOpen = false;
  std::vector<std::string> rows;  // UTF-8
  std::string timeStamp;          // UTF-8, escaped
};

// Adds the rows of node and of every element below it, in document order.
void CollectImportRows(const xmlNode* node, ImportContext& context);

// Writes the data file (created or emptied) from the template with the markers replaced.
// S_OK; S_FALSE for parameters that are not well-formed XML (the markers then give
// nothing); E_INVALIDARG, with no file touched, for a path holding "..".
HRESULT ImportReportData(std::string_view templatePath, std::string_view dataPath, std::string_view parameters);

}  // namespace zem::reports
