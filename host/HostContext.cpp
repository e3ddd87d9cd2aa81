#include "host/HostContext.h"

#include "host/HostAlarms.h"

namespace zem::host {

namespace {
std::atomic<HostContext*> currentHost{nullptr};
}

HostContext::HostContext()
    : storage_(std::make_unique<InOrderLogStorage>()), alarms_(std::make_unique<HostAlarms>(*this)) {}

HostContext::~HostContext() {
  HostContext* self = this;
  currentHost.compare_exchange_strong(self, nullptr);
}

HostContext* CurrentHost() { return currentHost.load(); }
void SetCurrentHost(HostContext* host) { currentHost.store(host); }

}  // namespace zem::host
