#include "logserver/LogReceiver.h"
#include "logserver/LogScrambler.h"

namespace zem::logserver {

ReceiverSources DefaultSources() {
  ReceiverSources sources;
  sources.logStorageRoot = [] { return std::string("$$$$"); };
  sources.settings = [] {
    TargetSettings settings{};
    settings.scrambleKey = kDefaultScrambleKey;
    return settings;
  };
  return sources;
}

}  // namespace zem::logserver
