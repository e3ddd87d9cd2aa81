#include "common/StorageCard.h"
#include "logserver/LogSources.h"

namespace zem::logserver {

// The first card (other than "Network") holding the key in "ZEM\Init" or in its root.
std::string FindLogStorageRoot() {
  for (const std::string& card : zem::ListStorageCards()) {
    if (card == "Network") continue;
    if (zem::HasLogStorageKey("\\" + card + "\\ZEM\\Init") || zem::HasLogStorageKey("\\" + card)) {
      return "\\" + card;
    }
  }
  return "$$$$";
}

}  // namespace zem::logserver
