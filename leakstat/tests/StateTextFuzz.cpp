// Restores arbitrary texts into an engine with two tanks and a group: no crash, and no
// test ever holds more than a test can.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "leakstat/Algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zem::leakstat;
  auto root = zem::com::MakeObject<CAlgorithm>();
  root->CreateTank(1);
  root->CreateTank(2);
  root->CreateGroup(6);
  root->TankById(2)->put_GroupId(6);
  const std::string text(reinterpret_cast<const char*>(data), size);
  root->RestoreTempDataFrom(zem::com::Bstr("*ZOV;v;3;1;1;N;" + text));
  for (const auto& t : root->Tanks())
    if (t->Engine().Test().Held().size() > zem::sld::TestAccumulator::kMaxSegments) std::abort();
  zem::com::Bstr out;
  root->StoreTempDataTo(&out);
  return 0;
}
