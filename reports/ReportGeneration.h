// The generation of report documents, behind one interface: GenerateDataXml runs a
// template into a data XML in "\Disk\ZEM\Tmp\report\data", ConvertForMedium makes a
// spooled data XML ready for one delivery medium.
//
// The generator in force is the pipeline (PipelineGenerator: DataXmlGeneration.h,
// MediumConversion.h). A test installs its own (SetReportGenerator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "reports/PrinterArea.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

// Media of ConvertForMedium.
enum ReportMedium : int { kFaxMedium = 1, kPrinterMedium = 2, kMailMedium = 3, kSmsMedium = 4 };

class ReportGenerator {
 public:
  virtual ~ReportGenerator() = default;
  // The path of the generated document ("<9-digit template>-<time stamp>-<language>.xml"
  // in the data folder), or empty when nothing was generated. Only the area's macro text
  // is used. The caller owns the file.
  virtual std::string GenerateDataXml(PrinterArea& area, std::int32_t templateNumber,
                                      const UserPreferences& preferences,
                                      const std::vector<com::Variant>& arguments) = 0;
  // The path of the rendered output, or empty; *pages the page count when there is one.
  virtual std::string ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium,
                                       int* pages) = 0;
};

// The generator in force: the installed one, else the pipeline.
ReportGenerator& CurrentReportGenerator();
// Installs a generator for the process (nullptr: the pipeline). For tests.
void SetReportGenerator(ReportGenerator* generator);

// The generation pipeline.
class PipelineGenerator final : public ReportGenerator {
 public:
  std::string GenerateDataXml(PrinterArea& area, std::int32_t templateNumber, const UserPreferences& preferences,
                              const std::vector<com::Variant>& arguments) override;
  std::string ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium, int* pages) override;
};

}  // namespace zem::reports
