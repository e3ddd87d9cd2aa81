// The pnethub module: type library PNETHUBLib with its one registered coclass PNetHost
// (one object per process); the device and peripheral coclasses are made by the host.
#include "platform/com/Module.h"
#include "pnethub/PNetHost.h"

namespace zem::pnethub {

// Describes the module to COM: a single record holds the library's identity, its interfaces and
// the one coclass clients can create. The module macro at the end is given this function, and the
// coclass entry leads on to the class factory that supplies the CPNetHost object. Device and
// peripheral interfaces are listed for their type descriptions alone and have no coclass entry
// here.
const com::TypeLibInfo& PnethubTypeLibrary() {
  // A function-local static is built once, on the first call, even with several threads, so the
  // returned reference stays valid afterwards.
  static const com::TypeLibInfo lib{
      .libid = LIBID_PNETHUBLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "PNETHUBLib",
      .helpString = "pnethub 1.0 Type Library",
      .interfaces = {&IPNetHost::Describe(), &_IPNetHostEvents::Describe(), &IRegularProbe::Describe(),
                     &IDensityMeter::Describe(), &ISensorDevice::Describe(), &ISensorDeviceData::Describe(),
                     &IVLLDSensor::Describe(), &IVLLDData::Describe(), &IVLLDProbe::Describe(),
                     &IInputDevice::Describe(), &IOutputDevice::Describe(), &IPNetPeripherial::Describe(),
                     &IIOPeripherial::Describe(), &ILMPeripherial::Describe(), &ISMPeripherial::Describe(),
                     &IEnumIOPeripherial::Describe()},
      .coclasses = {{.clsid = CLSID_PNetHost,
                     .name = "PNetHost",
                     .description = "PNetHost Class",
                     .progId = kPNetHostProgIdVersion,
                     .versionIndependentProgId = kPNetHostProgId,
                     .interfaces = {&IPNetHost::Describe()},
                     .sources = {&_IPNetHostEvents::Describe()},
                     .classObject = &com::ClassFactory<CPNetHost>::Instance}}};
  return lib;
}

}  // namespace zem::pnethub

ZEM_COM_MODULE(zem::pnethub::PnethubTypeLibrary)
