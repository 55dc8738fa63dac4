#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"
#include "updates/AppDistributionPolicy.hpp"

namespace kestrix {

std::string AppState::appVersionDisplayText() const {
    const bool appStore = AppDistributionPolicy::current().channel == AppDistributionChannel::appStore;
    return Localization::appVersionDisplayText(bundleShortVersionText(), appStore, preferences_.betaUpdatesEnabled);
}

}  // namespace kestrix
