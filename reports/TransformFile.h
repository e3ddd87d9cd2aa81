// TransformFile: a data XML through the XSL style sheet that it names for a medium, into
// a UTF-16 text file "<data base>.<style>_html" in "\Disk\ZEM\Tmp\report".
//
// The style sheet runs under security preferences that forbid writing files, creating
// folders and any network access; the files it reads (document(), xsl:import and
// xsl:include) must lie in the report folders ("\Disk\ZEM\Lib\report" and
// "\Disk\ZEM\Tmp\report"), links resolved, and are loaded by the module's DOM rules.
#pragma once

#include <string>
#include <string_view>

namespace zem::reports {

// The console path of the transformed output, or empty on any failure. The style sheet
// is the one node of "report/head/style[@media = '<style>']/link[@type='xsl']" of the data
// document, its href resolved by ResolveFileUrl. A declaration at the start of the output
// is rewritten to say UTF-16.
std::u16string TransformFile(std::u16string_view dataPath, std::u16string_view style);

}  // namespace zem::reports
