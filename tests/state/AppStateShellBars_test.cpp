#include <gtest/gtest.h>

#include "AppStateTestSupport.hpp"
#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"

namespace kestrix {
namespace {

TEST(AppStateShellBars, TheVersionLabelIsTheBuildsVersionMarkedWhileBetaUpdatesAreOn) {
    auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>());
    const auto version = Localization::displayVersionText(bundleShortVersionText());
    ASSERT_FALSE(version.empty());
    state->setBetaUpdatesEnabled(false);
    EXPECT_EQ(state->appVersionDisplayText(), version);
    state->setBetaUpdatesEnabled(true);
    EXPECT_EQ(state->appVersionDisplayText(), "Beta " + version);
}

}  // namespace
}  // namespace kestrix
