/*
 * Selects the report generator in force through one atomic pointer: an installed generator wins,
 * and null falls back to the static pipeline object. That object holds no logic of its own and
 * hands both calls to the free functions of the same names.
 */
#include "reports/ReportGeneration.h"

#include <atomic>

#include "reports/DataXmlGeneration.h"
#include "reports/MediumConversion.h"

namespace zem::reports {
namespace {

PipelineGenerator g_pipeline;
std::atomic<ReportGenerator*> g_installedGenerator{nullptr};

}  // namespace

ReportGenerator& CurrentReportGenerator() {
  ReportGenerator* installed = g_installedGenerator.load();
  return installed ? *installed : g_pipeline;
}

// Ownership stays with the caller: the generator must outlive its installation and every reference
// CurrentReportGenerator has handed out.
void SetReportGenerator(ReportGenerator* generator) { g_installedGenerator.store(generator); }

std::string PipelineGenerator::GenerateDataXml(PrinterArea& area, std::int32_t templateNumber,
                                               const UserPreferences& preferences,
                                               const std::vector<com::Variant>& arguments) {
  // The qualifier is needed, as the bare name would find this member and not the free function.
  return reports::GenerateDataXml(area, templateNumber, preferences, arguments);
}

std::string PipelineGenerator::ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium,
                                                int* pages) {
  return reports::ConvertForMedium(area, spooledPath, medium, pages);
}

}  // namespace zem::reports
