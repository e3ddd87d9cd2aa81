// The tank setup commands: i601 (configuration), i602 (product label), i603 (product
// code), i604 (full volume), i607 (diameter), i612 (siphon-manifolded partners) and i61D
// (line-manifolded partners), each in its computer and display form; i612 and i61D share
// one display. Volumes are given in US gallons and lengths in inches whatever the engine's
// units; display headers carry no site block.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT TankConfigurationComputer(TlsReportService& reports, const char* request, unsigned length);  // i601
HRESULT TankConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length);   // I601
HRESULT TankLabelComputer(TlsReportService& reports, const char* request, unsigned length);          // i602
HRESULT TankLabelDisplay(TlsReportService& reports, const char* request, unsigned length);           // I602
HRESULT TankProductCodeComputer(TlsReportService& reports, const char* request, unsigned length);    // i603
HRESULT TankProductCodeDisplay(TlsReportService& reports, const char* request, unsigned length);     // I603
HRESULT TankFullVolumeComputer(TlsReportService& reports, const char* request, unsigned length);     // i604
HRESULT TankFullVolumeDisplay(TlsReportService& reports, const char* request, unsigned length);      // I604
HRESULT TankDiameterComputer(TlsReportService& reports, const char* request, unsigned length);       // i607
HRESULT TankDiameterDisplay(TlsReportService& reports, const char* request, unsigned length);        // I607
HRESULT SiphonPartnersComputer(TlsReportService& reports, const char* request, unsigned length);     // i612
HRESULT LinePartnersComputer(TlsReportService& reports, const char* request, unsigned length);       // i61D
HRESULT ManifoldPartnersDisplay(TlsReportService& reports, const char* request, unsigned length);    // I612, I61D

// The manifold partners of a tank (the other tanks of its siphon group, of its line) and
// the count the computer form gives: 0 for fewer than two members, else members - 1.
struct TankPartners {
  std::uint32_t count = 0;
  std::vector<std::int32_t> others;
};
TankPartners SiphonPartners(TlsReportService& reports, ITank* tank);
// Of tb_stp: the tanks on the line of the tank's first row (line 0 without a row).
TankPartners LinePartners(TlsReportService& reports, std::int32_t tank);

}  // namespace zem::protocols
