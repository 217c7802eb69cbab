#include "cli/service.h"

namespace vardentil::cli {

// Windows services are told through the service control manager, which this program does not
// run under.
void notifyServiceManager(const std::string&) {}

WatchSignals::WatchSignals(ScanProgress&) {}
WatchSignals::~WatchSignals() = default;
bool WatchSignals::stopRequested() const { return false; }
bool WatchSignals::takeReloadRequest() { return false; }
void WatchSignals::wakeOnRequest(ChangeWatch*) {}

}  // namespace vardentil::cli
