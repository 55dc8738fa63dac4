/*
 * Checks the installer that stands between the app and an update engine, and the reading of the
 * distribution channel word. A recording engine takes the place of the real one: the installer
 * hands it callbacks, and the tests call those by hand to play the engine's part. Both sides are
 * held by shared pointers, so a test can drop the installer while the engine lives on.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updates/AppDistributionPolicy.hpp"
#include "updates/AppcastUpdateInstaller.hpp"

namespace kestrix {
namespace {

// The fields are public so that a test can set what the installer reads, count its calls and fire
// the callbacks it left here. Changing canCheck tells nobody; the test has to call observer
// afterwards.
class RecordingUpdater final : public AppcastUpdater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    void start() override { ++starts; }
    void checkForUpdates() override { ++checksRequested; }
    void setCanCheckObserver(std::function<void()> newObserver) override { observer = std::move(newObserver); }
    void setFeedURLProvider(std::function<std::optional<std::string>()> provider) override { feed = std::move(provider); }

    bool canCheck = true;
    bool checks = false;
    bool downloads = false;
    int starts = 0;
    int checksRequested = 0;
    std::function<void()> observer;
    std::function<std::optional<std::string>()> feed;
};

TEST(AppcastUpdateInstaller, TellsTheCanCheckValueAtOnceAndOnEveryChange) {
    auto updater = std::make_shared<RecordingUpdater>();
    auto installer = std::make_shared<AppcastUpdateInstaller>(updater);
    std::vector<bool> told;
    installer->setOnCanCheckForUpdatesChanged([&](bool value) { told.push_back(value); });
    EXPECT_EQ(told, std::vector<bool>{true});
    // The value has to change before the observer runs. The observer takes no argument, so the new
    // value can only be read from the engine.
    updater->canCheck = false;
    updater->observer();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(AppcastUpdateInstaller, StartsOnceAndAnswersTheFeedItHolds) {
    auto updater = std::make_shared<RecordingUpdater>();
    auto installer = std::make_shared<AppcastUpdateInstaller>(updater);
    installer->startUpdaterIfNeeded();
    installer->startUpdaterIfNeeded();
    EXPECT_EQ(updater->starts, 1);
    EXPECT_TRUE(installer->hasStartedUpdater());
    // The engine asks for the feed through the callback each time, so an address set after the
    // start is still seen.
    EXPECT_EQ(updater->feed(), std::nullopt);
    installer->setFeedURL("https://kestrix.app/beta/appcast.xml");
    EXPECT_EQ(updater->feed(), "https://kestrix.app/beta/appcast.xml");
    // This drops the test's only reference. The callback stays with the engine, so it must neither
    // keep the installer alive nor reach into it once it is gone; if it kept it alive, the beta
    // address would still come back.
    installer.reset();
    EXPECT_EQ(updater->feed(), std::nullopt);
}

TEST(AppcastUpdateInstaller, WithoutAnEngineItCannotCheck) {
    auto installer = std::make_shared<AppcastUpdateInstaller>();
    std::vector<bool> told;
    installer->setOnCanCheckForUpdatesChanged([&](bool value) { told.push_back(value); });
    // Without an engine the listener is still told at once, with false.
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_FALSE(installer->canCheckForUpdates());
}

TEST(AppDistributionPolicy, ChannelWords) {
    struct Case {
        std::optional<std::string> text;
        AppDistributionChannel expected;
    };
    // Blanks around the word, letter case and separators don't matter for the store names.
    // Everything else in the table means direct, including a missing value and a build variable
    // that was never filled in. Nothing throws here, unlike with an unknown update channel.
    const std::vector<Case> cases{
        {" App_Store ", AppDistributionChannel::appStore}, {"Mac App Store", AppDistributionChannel::appStore},
        {"MAS", AppDistributionChannel::appStore},         {"appstore", AppDistributionChannel::appStore},
        {"$(KX_DISTRIBUTION)", AppDistributionChannel::direct}, {"", AppDistributionChannel::direct},
        {"42", AppDistributionChannel::direct},            {std::nullopt, AppDistributionChannel::direct},
        {"direct", AppDistributionChannel::direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(parseAppDistributionChannel(c.text), c.expected);
    }
}

}  // namespace
}  // namespace kestrix
