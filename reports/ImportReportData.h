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

// The rows of one import hold at most this many bytes: the column count is the client's.
inline constexpr std::size_t kMaxImportRowBytes = 16 * 1024 * 1024;

struct ImportContext {
  std::int32_t version = 1;
  std::int32_t columns = 2;
  bool tableOpen = false;
  std::vector<std::string> rows;  // UTF-8
  std::size_t rowBytes = 0;       // the sum of the rows' sizes
  bool tooLarge = false;          // a row would have passed kMaxImportRowBytes: the walk stops
  std::string timeStamp;          // UTF-8, escaped
};

// Adds the rows of node and of every element below it, in document order.
void CollectImportRows(const xmlNode* node, ImportContext& context);

// Writes the data file (created or emptied) from the template with the markers replaced.
// S_OK; S_FALSE for parameters that are not well-formed XML (the markers then give
// nothing); with no file touched, E_INVALIDARG for a path holding "..", and E_OUTOFMEMORY
// for parameters whose rows pass kMaxImportRowBytes.
HRESULT ImportReportData(std::string_view templatePath, std::string_view dataPath, std::string_view parameters);

}  // namespace zem::reports
