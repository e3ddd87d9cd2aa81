// The files a web session left in the report folders.
#pragma once

#include <string_view>

namespace zem::reports {

// True for a session id that may name files: not empty, letters and digits only.
bool IsSessionId(std::string_view sessionId);

// Deletes "<folder>\<session>*.<extension>" (files only) in the httpd spool folder (xml)
// and the report data folder (xml, bmp, gif). Nothing for an id that IsSessionId refuses.
void DeleteSessionFiles(std::string_view sessionId);

}  // namespace zem::reports
